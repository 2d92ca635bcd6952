#pragma once
// Operations for user-interface buttons: each loads one numbered test scene in place of every
// open scene, at the end of the frame.

#include "platform/Scene.h"

namespace tether {

class ButtonScript : public Behaviour {
  public:
    void LoadStage1();
    void LoadStage2();
    void LoadStage3();
    void LoadStage4();
    void LoadStage5();
    void LoadStage6();
};

}  // namespace tether
