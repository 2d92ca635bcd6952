#pragma once
// Whether text is a version 4 UUID in its 36-character hyphenated lower-case form.

#include "platform/Uuid.h"

namespace tether::test {

using tether::IsUuid;

}  // namespace tether::test
