/*
 * Ties the names used in scene files to the classes, fields and methods behind them, with one
 * registration chain per behaviour. Values that suit a member as they stand go through Field; the
 * collider margin and the navigation keys go through a Setter that converts them. Some members
 * filled at run time are left out, such as TrainCamera's trs, which Awake sets, and UIBlur's
 * myMaterial, which OnEnable makes.
 */
#include "ui/Registration.h"

#include <string>
#include <vector>

#include "ui/BoxCollider2dMatchRectTransform.h"
#include "ui/ButtonScript.h"
#include "ui/CursorLockHide.h"
#include "ui/FixMobileDepth.h"
#include "ui/InputNavigator.h"
#include "ui/PauseOverlay.h"
#include "ui/RadialLayout.h"
#include "ui/TrainCamera.h"
#include "ui/UIBlur.h"

namespace tether {

// The strings are separate from the C++ names: after renaming a member, change only the pointer
// beside its string, or scene files that use the old name no longer match.
void RegisterUiComponents(ComponentRegistry& registry) {
    registry.Register<RadialLayout>("RadialLayout")
        .Field("fDistance", &RadialLayout::fDistance)
        .Field("MinAngle", &RadialLayout::MinAngle)
        .Field("MaxAngle", &RadialLayout::MaxAngle)
        .Field("StartAngle", &RadialLayout::StartAngle)
        .Method("CalculateRadial", &RadialLayout::CalculateRadial);

    registry.Register<BoxCollider2dMatchRectTransform>("BoxCollider2dMatchRectTransform")
        .Field("_includeChildren", &BoxCollider2dMatchRectTransform::_includeChildren)
        .Setter<Vector3>("_margin",
                         [](BoxCollider2dMatchRectTransform& b, Vector3 v) {
                             // Takes three components and drops z, so (4, 6, 0) adds 4 to the
                             // width and 6 to the height. It stores the value without a fit,
                             // unlike SetMargin; Start makes the first fit.
                             b._margin = {v.x, v.y};
                         })
        .Method("MatchSize", &BoxCollider2dMatchRectTransform::MatchSize);

    // Key names as KeyCodeFromName reads them ("tab", "return"); the scene loader turns away a
    // name that is no key, which would never go down.
    registry.Register<InputNavigator>("InputNavigator")
        .Setter<std::vector<std::string>>("NavigationKeys",
                                          [](InputNavigator& n, std::vector<std::string> names) {
                                              // The list from the scene replaces the default
                                              // instead of adding to it: with "return" and "down"
                                              // given, Tab no longer navigates unless it is listed
                                              // too.
                                              n.NavigationKeys.clear();
                                              for (const std::string& name : names) {
                                                  n.NavigationKeys.push_back(KeyCodeFromName(name));
                                              }
                                          })
        .Names([](const std::string& name) { return KeyCodeFromName(name) != KeyCode::None; },
               "a key name (space, tab, return, escape, backspace, leftshift, rightshift, left, "
               "right, up, down, a..z, 0..9)");

    registry.Register<ButtonScript>("ButtonScript")
        .Method("LoadStage1", &ButtonScript::LoadStage1)
        .Method("LoadStage2", &ButtonScript::LoadStage2)
        .Method("LoadStage3", &ButtonScript::LoadStage3)
        .Method("LoadStage4", &ButtonScript::LoadStage4)
        .Method("LoadStage5", &ButtonScript::LoadStage5)
        .Method("LoadStage6", &ButtonScript::LoadStage6);

    registry.Register<TrainCamera>("TrainCamera")
        .Field("target", &TrainCamera::target)
        .Field("offset", &TrainCamera::offset)
        .Field("speed", &TrainCamera::speed);

    registry.Register<FixMobileDepth>("FixMobileDepth");
    registry.Register<CursorLockHide>("CursorLockHide");
    registry.Register<PauseOverlay>("PauseOverlay").Field("panel", &PauseOverlay::panel);
    registry.Register<UIBlur>("UIBlur").Field("blurSize", &UIBlur::blurSize);
}

}  // namespace tether
