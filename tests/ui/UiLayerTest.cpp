// The engine's user-interface layer beneath the behaviours.

#include <vector>

#include "UiFixture.h"
#include "platform/ComponentRegistry.h"
#include "platform/UiEvents.h"
#include "platform/UiGraphics.h"

namespace tether {
namespace {

// Counts how often its own rectangle is reported as changed.
struct DimensionCounter : Behaviour, IRectTransformDimensionsListener {
    int changes = 0;
    void OnRectTransformDimensionsChange() override { ++changes; }
};

using UiLayerTest = UiFixture;

TEST_F(UiLayerTest, StretchedChildFollowsItsParentAndAnchoredChildKeepsItsOffset) {
    GameObject& parent = MakeRect("Parent", nullptr, {200, 100});
    auto* parentRect = parent.GetComponent<RectTransform>();
    // With anchors on opposite corners of the parent, the size is an addition to the parent's: 200
    // - 20 by 100 - 20 gives 180 by 80.
    GameObject& fill = MakeRect("Fill", &parent.GetTransform(), {-20, -20});
    auto* fillRect = fill.GetComponent<RectTransform>();
    fillRect->SetAnchorMin({0, 0});
    fillRect->SetAnchorMax({1, 1});
    // Added after the anchors are set, so those changes are not in its count.
    auto& counter = fill.AddComponent<DimensionCounter>();
    GameObject& corner = MakeRect("Corner", &parent.GetTransform(), {10, 10});
    auto* cornerRect = corner.GetComponent<RectTransform>();
    cornerRect->SetAnchorMin({1, 1});
    cornerRect->SetAnchorMax({1, 1});
    // Measured from the parent's upper right corner, which lies at {100, 50} from its centre; 5
    // back on both axes gives {95, 45}.
    cornerRect->SetAnchoredPosition({-5, -5});
    EXPECT_EQ(fillRect->GetRect().Size(), Vector2(180, 80));
    ExpectNear(corner.GetTransform().LocalPosition(), {95, 45, 0});

    // The corner moves to {200, 150}, so the anchored child follows to {195, 145} while its offset
    // stays {-5, -5}.
    parentRect->SetSizeDelta({400, 300});
    EXPECT_EQ(fillRect->GetRect().Size(), Vector2(380, 280));
    EXPECT_EQ(counter.changes, 1);
    ExpectNear(corner.GetTransform().LocalPosition(), {195, 145, 0});

    // Setting the same size again must not notify; the later real change finds the listener
    // disabled, so the count stays at 1.
    parentRect->SetSizeDelta({400, 300});
    counter.SetEnabled(false);
    parentRect->SetSizeDelta({10, 10});
    EXPECT_EQ(counter.changes, 1) << "no change, then a disabled listener";
}

TEST_F(UiLayerTest, WorldCornersAndRelativeBoundsGoThroughTheHierarchy) {
    GameObject& root = world.CreateGameObject("Root");
    root.GetTransform().SetLocalScale({2, 2, 1});
    root.GetTransform().SetLocalPosition({100, 0, 0});
    // With the pivot at the lower left, the rectangle runs from {0, 0} to {10, 20} in its own
    // space; the root doubles that and shifts it by 100, which puts the opposite corner at {120,
    // 40}.
    GameObject& panel = MakeRect("Panel", &root.GetTransform(), {10, 20}, {0, 0});
    Vector3 corners[4];
    panel.GetComponent<RectTransform>()->GetWorldCorners(corners);
    ExpectNear(corners[0], {100, 0, 0});
    ExpectNear(corners[2], {120, 40, 0});

    // The child is centred on {30, 0}, so it covers 28 to 32 across and -2 to 2 up. Joined with
    // the panel's own 10 by 20 this gives {0, -2} to {32, 20}, in the panel's space, so the root's
    // scale does not show.
    MakeRect("Child", &panel.GetTransform(), {4, 4}).GetTransform().SetLocalPosition({30, 0, 0});
    Bounds bounds =
        rect_transform_utility::CalculateRelativeRectTransformBounds(panel.GetTransform());
    ExpectNear(bounds.Min(), {0, -2, 0});
    ExpectNear(bounds.Max(), {32, 20, 0});
    // A hierarchy without any rectangle yields a box of no size at the origin.
    GameObject& empty = world.CreateGameObject("Empty", &root.GetTransform());
    Bounds none =
        rect_transform_utility::CalculateRelativeRectTransformBounds(empty.GetTransform());
    EXPECT_EQ(none.center, Vector3::Zero());
    EXPECT_EQ(none.Size(), Vector3::Zero());
}

// Records the selection calls in the order they arrive.
struct Journal : Behaviour, ISelectHandler, IDeselectHandler {
    std::vector<std::string> calls;
    void OnSelect(BaseEventData*) override { calls.push_back("select"); }
    void OnDeselect(BaseEventData*) override { calls.push_back("deselect"); }
};

TEST_F(UiLayerTest, SelectionTellsBothSidesAndForgetsADestroyedObject) {
    auto& system = world.CreateGameObject("EventSystem").AddComponent<EventSystem>();
    EXPECT_EQ(EventSystem::Current(world), &system);
    GameObject& a = world.CreateGameObject("A");
    auto& journalA = a.AddComponent<Journal>();
    GameObject& b = world.CreateGameObject("B");
    auto& journalB = b.AddComponent<Journal>();

    system.SetSelectedGameObject(&a);
    // Selecting the object that is already selected must tell nobody: the journal of A holds a
    // single "select".
    system.SetSelectedGameObject(&a);
    system.SetSelectedGameObject(&b);
    EXPECT_EQ(journalA.calls, (std::vector<std::string>{"select", "deselect"}));
    EXPECT_EQ(journalB.calls, (std::vector<std::string>{"select"}));

    world.Destroy(b);
    // The frame lets the destruction finish before the selection is read.
    Frame();
    EXPECT_EQ(system.CurrentSelectedGameObject(), nullptr);
    // A new object in the freed place is not taken for the destroyed one.
    world.CreateGameObject("C");
    EXPECT_EQ(system.CurrentSelectedGameObject(), nullptr);

    // An explicit neighbour that is gone leads nowhere.
    auto& up = world.CreateGameObject("Up").AddComponent<Selectable>();
    auto& below = world.CreateGameObject("Below").AddComponent<Selectable>();
    up.navigation.mode = NavigationMode::Explicit;
    up.navigation.selectOnDown = &below;
    EXPECT_EQ(up.FindSelectableOnDown(), &below);
    world.Destroy(below.GetGameObject());
    Frame();
    EXPECT_EQ(up.FindSelectableOnDown(), nullptr);

    system.SetEnabled(false);
    EXPECT_EQ(EventSystem::Current(world), nullptr);
}

struct Counter : Behaviour {
    int calls = 0;
    void Count() { ++calls; }
};

TEST_F(UiLayerTest, ButtonCallsTheNamedOperationAndWarnsWhenItIsMissing) {
    ComponentRegistry registry;
    // The two names joined by a dot, "Counter.Count", form the operation a button refers to.
    registry.Register<Counter>("Counter").Method("Count", &Counter::Count);
    int staticCalls = 0;
    // An operation of this kind belongs to no object, so the button calls it with a null target.
    registry.RegisterOperation("Game.Ping", [&](World&, const OperationArgs&) { ++staticCalls; });
    world.SetRegistry(&registry);
    GameObject& target = world.CreateGameObject("Target");
    auto& counter = target.AddComponent<Counter>();
    auto& button = world.CreateGameObject("Button").AddComponent<Button>();

    button.onClickTarget = &target;
    button.onClickOperation = "Counter.Count";
    PointerEventData click(nullptr);
    button.OnPointerClick(click);
    // Of the two clicks just the first may count, as the right button does not press.
    click.button = PointerButton::Right;
    button.OnPointerClick(click);
    EXPECT_EQ(counter.calls, 1);

    button.onClickTarget = nullptr;
    button.onClickOperation = "Game.Ping";
    button.Press();
    EXPECT_EQ(staticCalls, 1);

    button.onClickOperation = "Game.Missing";
    button.Press();
    EXPECT_TRUE(logLines->Contains("Button \"Button\": no operation \"Game.Missing\""));
}

// Keeps the material it was handed and answers with its own, so a test can see both ends of a link
// in the chain.
struct Tint : Behaviour, IMaterialModifier {
    std::shared_ptr<Material> replacement = std::make_shared<Material>(Shader{"Tint", {}});
    std::shared_ptr<Material> seen;
    std::shared_ptr<Material> GetModifiedMaterial(std::shared_ptr<Material> base) override {
        seen = base;
        return replacement;
    }
};

TEST_F(UiLayerTest, MaterialModifiersChainInOrderAndDisabledOnesArePassedOver) {
    GameObject& object = MakeRect("Graphic", nullptr, {10, 10});
    auto& image = object.AddComponent<Image>();
    auto& first = object.AddComponent<Tint>();
    auto& second = object.AddComponent<Tint>();
    EXPECT_EQ(image.MaterialForRendering(), second.replacement);
    // The second modifier received what the first returned, so they run in the order they were
    // added and the last one decides.
    EXPECT_EQ(second.seen, first.replacement);

    second.SetEnabled(false);
    EXPECT_EQ(image.MaterialForRendering(), first.replacement);
}

}  // namespace
}  // namespace tether
