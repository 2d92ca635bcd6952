/*
 * Checks keyboard navigation between user-interface controls, where a key such as Tab moves the
 * event system's selection to the control below. The fixture builds the event system, three
 * controls and the navigator, runs a frame to start them and then clears the selection. Each test
 * selects a control, presses keys through simulated input and reads which object is selected.
 * Every key change needs a frame to be noticed, which Press supplies.
 */
#include "UiFixture.h"
#include "ui/InputNavigator.h"

namespace tether {
namespace {

// Three controls stacked downwards: Play, Options, then the Name field.
struct InputNavigatorTest : UiFixture {
    GameObject& systemObject = world.CreateGameObject("EventSystem");
    EventSystem& system = systemObject.AddComponent<EventSystem>();
    // Reference members are set up in the order they are declared. MakeControl attaches each
    // control to canvas, so canvas must come before the three controls.
    GameObject& canvas = MakeRect("Canvas", nullptr, {800, 600});
    GameObject& play = MakeControl<Button>("Play", 100);
    GameObject& options = MakeControl<Button>("Options", 0);
    GameObject& name = MakeControl<InputField>("Name", -100);
    InputNavigator& navigator = world.CreateGameObject("Navigator").AddComponent<InputNavigator>();

    InputNavigatorTest() {
        system.firstSelectedGameObject = &play;
        Frame();  // starts the navigator, and the event system selects Play
        system.SetSelectedGameObject(nullptr);
    }
    template <class Control>
    GameObject& MakeControl(const std::string& controlName, float y) {
        GameObject& object = MakeRect(controlName, &canvas.GetTransform(), {160, 40});
        object.GetTransform().SetLocalPosition({0, y, 0});
        object.AddComponent<Control>();
        return object;
    }
    // Replaces the whole set of held keys, so a key left out of the set counts as released in this
    // frame.
    void Press(std::set<KeyCode> keys) {
        input.state.keysHeld = std::move(keys);
        Frame();
    }
    void Release() { Press({}); }
    void Tab() {
        Press({KeyCode::Tab});
        Release();
    }
};

TEST_F(InputNavigatorTest, TabWithNothingSelectedDoesNothing) {
    Tab();
    EXPECT_EQ(system.CurrentSelectedGameObject(), nullptr);
}

TEST_F(InputNavigatorTest, TabMovesDownAndPutsATextFieldIntoEditing) {
    system.SetSelectedGameObject(&play);
    Tab();
    EXPECT_EQ(system.CurrentSelectedGameObject(), &options);
    EXPECT_FALSE(play.GetComponent<Button>()->IsSelected());

    auto* field = name.GetComponent<InputField>();
    EXPECT_FALSE(field->IsFocused());
    Tab();
    // A button is merely selected, but a text field must also start editing, so that the user can
    // type without clicking it.
    EXPECT_EQ(system.CurrentSelectedGameObject(), &name);
    EXPECT_TRUE(field->IsFocused());
}

TEST_F(InputNavigatorTest, NoNeighbourBelowGoesToTheFirstSelectedOrClears) {
    // Name is the lowest control, so Tab finds no neighbour below it and falls back to the first
    // selected object, or to no selection when none is set.
    system.SetSelectedGameObject(&name);
    Tab();
    EXPECT_EQ(system.CurrentSelectedGameObject(), &play);
    EXPECT_FALSE(name.GetComponent<InputField>()->IsFocused()) << "losing the focus ends editing";

    system.firstSelectedGameObject = nullptr;
    system.SetSelectedGameObject(&name);
    Tab();
    EXPECT_EQ(system.CurrentSelectedGameObject(), nullptr);
}

TEST_F(InputNavigatorTest, TwoKeysInOneFrameMoveOnceAndAHeldKeyOnlyWhenItGoesDown) {
    navigator.NavigationKeys = {KeyCode::Tab, KeyCode::Return};
    system.SetSelectedGameObject(&play);
    // Both keys go down in the same frame. Handling each by itself would move twice and end on
    // Name.
    Press({KeyCode::Tab, KeyCode::Return});
    EXPECT_EQ(system.CurrentSelectedGameObject(), &options);

    Release();
    // Return is held for three frames but moves once, from Options to Name. A second move would
    // have gone on from Name to Play.
    Press({KeyCode::Return});
    Press({KeyCode::Return});
    Press({KeyCode::Return});
    EXPECT_EQ(system.CurrentSelectedGameObject(), &name);

    Press({KeyCode::Space});  // not a navigation key
    EXPECT_EQ(system.CurrentSelectedGameObject(), &name);
}

TEST_F(InputNavigatorTest, ExplicitNavigationAndObjectsWithoutAControl) {
    auto* playButton = play.GetComponent<Button>();
    playButton->navigation.mode = NavigationMode::Explicit;
    // By position the control below Play is Options, so landing on Name proves that the explicit
    // link is followed.
    playButton->navigation.selectOnDown = name.GetComponent<InputField>();
    system.SetSelectedGameObject(&play);
    Tab();
    EXPECT_EQ(system.CurrentSelectedGameObject(), &name);

    GameObject& label = world.CreateGameObject("Label");
    system.SetSelectedGameObject(&label);
    Tab();
    EXPECT_EQ(system.CurrentSelectedGameObject(), &label) << "no selectable control: stays";
}

TEST_F(InputNavigatorTest, KeepsTheEventSystemThatWasCurrentAtStartUp) {
    EXPECT_EQ(navigator.system, &system);
    GameObject& other = world.CreateGameObject("Other");
    // The navigator keeps the event system it found at start, so changing the current one
    // afterwards does not redirect its moves.
    ui.SetCurrentEventSystem(other.AddComponent<EventSystem>());
    system.SetSelectedGameObject(&play);
    Tab();
    EXPECT_EQ(system.CurrentSelectedGameObject(), &options);
}

}  // namespace
}  // namespace tether
