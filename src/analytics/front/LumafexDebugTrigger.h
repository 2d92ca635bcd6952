#pragma once
// Opens the hidden diagnostics screen after a sequence of presses in the screen's corners: two
// top left, two top right, two bottom left, two top left, two top right. The screen is cut into
// 6 slices along its shorter side and 8 along its longer one; a corner is one slice by one
// slice. Each valid press restarts a 2.5 s countdown on the engine clock; a press elsewhere, or
// the countdown running out, starts the sequence over. Main thread only.

#include <string>

#include "platform/MainLoop.h"
#include "platform/Math.h"
#include "platform/Scene.h"
#include "platform/Screen.h"

namespace tether {

class LumafexDebugTrigger : public Behaviour {
  public:
    enum class Corner { None, TopLeft, TopRight, BottomLeft, BottomRight };

    static constexpr double COUNTDOWN_SECONDS = 2.5;
    static constexpr int SHORT_SIDE_SLICES = 6;
    static constexpr int LONG_SIDE_SLICES = 8;
    static constexpr Corner SEQUENCE[] = {
        Corner::TopLeft,    Corner::TopLeft, Corner::TopRight, Corner::TopRight, Corner::BottomLeft,
        Corner::BottomLeft, Corner::TopLeft, Corner::TopLeft,  Corner::TopRight, Corner::TopRight,
    };

    // Resource path of the screen's template.
    std::string screenTemplate = "Lumafex/DebugScreen";

    void Update() override;
    void OnDestroy() override;

    // The corner cell that a pointer position (pixels, origin bottom left) falls in.
    static Corner CornerOf(Vector3 pointer, const Screen& screen);
    // Valid presses of the sequence so far.
    int Progress() const { return _progress; }

  private:
    void OnPress(Vector3 pointer);
    void ResetSequence();
    void OpenScreen();

    int _progress = 0;
    TaskId _countdown = 0;
};

}  // namespace tether
