#include "swing/NewBehaviourScript.h"
