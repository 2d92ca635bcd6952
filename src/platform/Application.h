#pragma once
// Application services that the host sets up and behaviours read or set. Main thread only.

#include <string>

namespace tether {

// Platform codes as the game sees them.
enum class RuntimePlatform {
    WindowsEditor = 7,
    IPhonePlayer = 8,
    Android = 11,
    LinuxPlayer = 13,
};

enum class CursorLockMode {
    None,
    Locked,    // held at the centre of the game view
    Confined,  // kept inside the game view
};

struct Cursor {
    bool visible = true;
    CursorLockMode lockState = CursorLockMode::None;
};

struct Application {
    RuntimePlatform platform = RuntimePlatform::Android;
    int targetFrameRate = -1;  // -1: the platform's default pacing
    bool isPaused = false;
    bool isFocused = true;
    bool quitRequested = false;
    Cursor cursor;
};

}  // namespace tether
