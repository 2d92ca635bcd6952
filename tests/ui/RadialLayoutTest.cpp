/*
 * Checks a layout that places a panel's children on a circle, at angles that begin at the start
 * angle and share out the range between the smallest and the largest angle. Tests create the
 * children, add the layout through AddLayout and compare their local positions. They also check
 * which properties the layout's tracker records as driven, and that the placement runs again only
 * when something has changed.
 */
#include <vector>

#include "UiFixture.h"
#include "ui/RadialLayout.h"

namespace tether {
namespace {

struct RadialLayoutTest : UiFixture {
    GameObject& panel = MakeRect("Panel", nullptr, {400, 400});

    // Builds the children first, then the layout, as a scene load does.
    RadialLayout& AddLayout(float start, float min, float max, float distance) {
        // The panel is off while the fields are set, so the layout first becomes active with its
        // final values and places the children at once.
        panel.SetActive(false);
        auto& layout = panel.AddComponent<RadialLayout>();
        layout.StartAngle = start;
        layout.MinAngle = min;
        layout.MaxAngle = max;
        layout.fDistance = distance;
        panel.SetActive(true);
        return layout;
    }
    Vector3 PositionOf(int child) { return panel.GetTransform().GetChild(child).LocalPosition(); }
};

TEST_F(RadialLayoutTest, FourChildrenSpreadFromTheStartAngle) {
    // The children start with a corner pivot, so the centred pivot checked below must have been
    // written by the layout.
    for (int i = 0; i < 4; ++i) MakeRect("Item", &panel.GetTransform(), {20, 20}, {0, 0});
    // Four children make three steps of 180 / 3 = 60 degrees, so they stand at 90, 150, 210 and
    // 270. Each position is the distance times the cosine and sine of its angle.
    RadialLayout& layout = AddLayout(90, 0, 180, 100);

    ExpectNear(PositionOf(0), {0, 100, 0});
    ExpectNear(PositionOf(1), {-86.6025f, 50, 0});
    ExpectNear(PositionOf(2), {-86.6025f, -50, 0});
    ExpectNear(PositionOf(3), {0, -100, 0});
    for (int i = 0; i < 4; ++i) {
        auto* rect = panel.GetTransform().GetChild(i).GetGameObject().GetComponent<RectTransform>();
        EXPECT_EQ(rect->AnchorMin(), Vector2(0.5f, 0.5f));
        EXPECT_EQ(rect->AnchorMax(), Vector2(0.5f, 0.5f));
        EXPECT_EQ(rect->Pivot(), Vector2(0.5f, 0.5f));
        EXPECT_EQ(layout.Tracker().DrivenProperties(*rect),
                  DRIVEN_ANCHORS | DRIVEN_ANCHORED_POSITION | DRIVEN_PIVOT);
    }
}

TEST_F(RadialLayoutTest, OneChildSitsAtTheStartAngleWhateverTheSpread) {
    // With one child there are no gaps to share the spread between, so only the start angle
    // counts: 10 cos 30 = 8.660 and 10 sin 30 = 5.
    MakeRect("Only", &panel.GetTransform(), {20, 20});
    AddLayout(30, 0, 300, 10);
    ExpectNear(PositionOf(0), {8.660f, 5.0f, 0});
}

TEST_F(RadialLayoutTest, NoChildrenDoesNothing) {
    RadialLayout& layout = AddLayout(0, 0, 90, 50);
    Frame();
    EXPECT_TRUE(layout.Tracker().Entries().empty());
}

TEST_F(RadialLayoutTest, InactiveChildrenTakeAStepAndRectlessChildrenOnlyCount) {
    // n = 4, so the step is 90 / 3 = 30: the rect-less child takes no angle of its own.
    MakeRect("A", &panel.GetTransform(), {20, 20});
    world.CreateGameObject("Plain", &panel.GetTransform());
    MakeRect("Hidden", &panel.GetTransform(), {20, 20}).SetActive(false);
    MakeRect("C", &panel.GetTransform(), {20, 20});
    RadialLayout& layout = AddLayout(0, 0, 90, 10);

    ExpectNear(PositionOf(0), {10, 0, 0});
    // The plain child is left where it was. The hidden one still takes the 30 degree place, which
    // puts C at 60.
    ExpectNear(PositionOf(1), {0, 0, 0});
    ExpectNear(PositionOf(2), {8.660f, 5.0f, 0});
    ExpectNear(PositionOf(3), {5.0f, 8.660f, 0});
    EXPECT_EQ(layout.Tracker().Entries().size(), 3u);
}

TEST_F(RadialLayoutTest, LayoutPassPlacesChildrenAddedLater) {
    MakeRect("A", &panel.GetTransform(), {20, 20});
    AddLayout(0, 0, 180, 10);
    // This frame completes any pass still due from the set-up, so the count read below is a
    // settled one.
    Frame();
    MakeRect("B", &panel.GetTransform(), {20, 20});
    std::int64_t passes = ui.LayoutPasses();
    Frame();

    EXPECT_EQ(ui.LayoutPasses(), passes + 1);
    ExpectNear(PositionOf(0), {10, 0, 0});
    // With two children the single step is the whole 180 degrees, so B lands opposite A.
    ExpectNear(PositionOf(1), {-10, 0, 0});
    Frame();
    EXPECT_EQ(ui.LayoutPasses(), passes + 1) << "a settled layout is not rebuilt";
}

}  // namespace
}  // namespace tether
