/*
 * Checks the component that keeps a BoxCollider2D the same size as its object's rectangle,
 * optionally enlarged by a margin and by the rectangles of its children. Most tests build a 100 by
 * 50 element, add the component, change something and read the collider's size and offset. Some
 * changes refit the collider at once, while changes among the children show after the next frame.
 * To prove that no fit took place, a test writes a marker size into the collider and checks that
 * it is still there.
 */
#include <functional>

#include "UiFixture.h"
#include "ui/BoxCollider2dMatchRectTransform.h"

namespace tether {
namespace {

struct MatchTest : UiFixture {
    GameObject& MakeElement(Vector2 pivot) {
        GameObject& element = MakeRect("Element", nullptr, {100, 50}, pivot);
        element.AddComponent<BoxCollider2D>();
        return element;
    }
};

TEST_F(MatchTest, ColliderIsTheRectangleGrownByTheMarginAboutThePivot) {
    struct Case {
        Vector2 pivot;
        Vector2 offset;
    };
    // The margin is added once to the whole size, not to each side: 100 + 10 and 50 + 4. The
    // offset is the rectangle's centre seen from the pivot, so a centred pivot gives 0 and a
    // corner pivot gives half of 100 by 50. The margin does not move it.
    for (Case c : {Case{{0.5f, 0.5f}, {0, 0}}, Case{{0, 0}, {50, 25}}}) {
        GameObject& element = MakeElement(c.pivot);
        auto& match = element.AddComponent<BoxCollider2dMatchRectTransform>();
        match.SetMargin({10, 4});
        auto* collider = element.GetComponent<BoxCollider2D>();
        EXPECT_EQ(collider->size, Vector2(110, 54)) << "pivot " << c.pivot.x;
        EXPECT_EQ(collider->offset, c.offset) << "pivot " << c.pivot.x;
        // The stored size is the bare rectangle, without the margin.
        EXPECT_EQ(match._size, Vector2(100, 50));
    }
}

TEST_F(MatchTest, FitsAtStartAndOnDimensionChanges) {
    GameObject& element = MakeElement({0.5f, 0.5f});
    element.AddComponent<BoxCollider2dMatchRectTransform>();
    auto* collider = element.GetComponent<BoxCollider2D>();
    Frame();
    EXPECT_EQ(collider->size, Vector2(100, 50));

    // No frame runs before the check, so the resize itself has to trigger the fit.
    element.GetComponent<RectTransform>()->SetSizeDelta({30, 40});
    EXPECT_EQ(collider->size, Vector2(30, 40));
}

TEST_F(MatchTest, WritingAnEqualValueDoesNotRefit) {
    GameObject& element = MakeElement({0.5f, 0.5f});
    auto& match = element.AddComponent<BoxCollider2dMatchRectTransform>();
    match.SetMargin({10, 4});
    auto* collider = element.GetComponent<BoxCollider2D>();

    collider->size = {1, 1};  // a fit would overwrite this
    // As a float this differs slightly from 4, so the setter must compare with a tolerance and not
    // exactly.
    match.SetMargin({10, 4.000001f});
    // Children are left out by default, so this too writes the value already held.
    match.SetIncludeChildren(false);
    EXPECT_EQ(collider->size, Vector2(1, 1));

    // A real change refits even though the element has no children, which brings back the size
    // with the margin.
    match.SetIncludeChildren(true);
    EXPECT_EQ(collider->size, Vector2(110, 54));
    collider->size = {1, 1};
    match.SetMargin({0, 0});
    EXPECT_EQ(collider->size, Vector2(100, 50));
}

TEST_F(MatchTest, IncludeChildrenCoversActiveDescendantsOnly) {
    GameObject& element = MakeElement({0.5f, 0.5f});
    auto& match = element.AddComponent<BoxCollider2dMatchRectTransform>();
    // Reaches 40 beyond the right edge: x from 30 to 90 against the element's -50 to 50.
    GameObject& wide = MakeRect("Wide", &element.GetTransform(), {60, 10});
    wide.GetTransform().SetLocalPosition({60, 0, 0});
    GameObject& hidden = MakeRect("Hidden", &element.GetTransform(), {10, 500});
    hidden.SetActive(false);
    // The hidden child is 500 high and would show in the height at once if inactive objects were
    // counted.
    match.SetIncludeChildren(true);

    auto* collider = element.GetComponent<BoxCollider2D>();
    // The union runs from x = -50 to 90, which is 140 wide with its centre at 20. The wide child
    // is only 10 high, so the height stays 50.
    EXPECT_EQ(collider->size, Vector2(140, 50));
    EXPECT_EQ(collider->offset, Vector2(20, 0));

    // The child now lies inside the element, so the collider has to shrink as well as grow.
    wide.GetTransform().SetLocalPosition({0, 0, 0});
    Frame();
    EXPECT_EQ(collider->size, Vector2(100, 50)) << "re-fitted every frame";
}

// The per-frame fit is skipped while the subtree stays as it was, so every kind of change in it
// must still show in the next frame's fit.
TEST_F(MatchTest, IncludeChildrenRefitsAfterEveryKindOfChangeInTheSubtree) {
    struct Case {
        const char* name;
        std::function<void(GameObject& element, GameObject& child)> change;
        Vector2 size;  // the collider after the change
    };
    // The child starts at x 30 to 90, giving a width of 140. Moved to 70 it ends at 100, so the
    // width is 150. Resized to 100 it ends at 110, so the width is 160. The grandchild sits at the
    // child's centre and adds only height, 300 in all.
    const Case cases[] = {
        {"ChildMoves",
         [](GameObject&, GameObject& c) {
             c.GetTransform().SetLocalPosition({70, 0, 0});
         },
         {150, 50}},
        {"ChildResizes",
         [](GameObject&, GameObject& c) {
             c.GetComponent<RectTransform>()->SetSizeDelta({100, 10});
         },
         {160, 50}},
        {"ChildTurnsOff", [](GameObject&, GameObject& c) { c.SetActive(false); }, {100, 50}},
        {"GrandchildArrives",
         [this](GameObject&, GameObject& c) {
             MakeRect("Tall", &c.GetTransform(), {10, 300});
         },
         {140, 300}},
        {"ChildLeaves",
         [](GameObject&, GameObject& c) { c.GetTransform().SetParent(nullptr); },
         {100, 50}},
        {"ElementScales",
         [](GameObject& e, GameObject&) {
             e.GetTransform().SetLocalScale({2, 2, 1});
         },
         {140, 50}},  // local space: the scale applies to every corner alike
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject& element = MakeElement({0.5f, 0.5f});
        auto& match = element.AddComponent<BoxCollider2dMatchRectTransform>();
        GameObject& child = MakeRect("Wide", &element.GetTransform(), {60, 10});
        child.GetTransform().SetLocalPosition({60, 0, 0});
        match.SetIncludeChildren(true);
        // Two frames let the fit settle, so that the change below meets a subtree already seen as
        // unchanged. With no such pause, a broken change check could go unnoticed.
        Frame();
        Frame();
        auto* collider = element.GetComponent<BoxCollider2D>();
        ASSERT_EQ(collider->size, Vector2(140, 50));
        c.change(element, child);
        Frame();
        EXPECT_EQ(collider->size, c.size);
        // The child is destroyed on its own as well, because ChildLeaves has taken it out of the
        // element and it would otherwise remain for the next case.
        world.Destroy(element);
        world.Destroy(child);
        Frame();
    }
}

// The first object has a collider but no rectangle, the second a rectangle but no collider. Both
// the direct MatchSize call and the one frame must cope with either part absent, and the collider
// keeps its size of 1 by 1.
TEST_F(MatchTest, ObjectWithoutColliderOrRectangleIsLeftAlone) {
    GameObject& bare = world.CreateGameObject("Bare");
    auto& collider = bare.AddComponent<BoxCollider2D>();
    bare.AddComponent<BoxCollider2dMatchRectTransform>().MatchSize();
    GameObject& rectOnly = MakeRect("RectOnly", nullptr, {10, 10});
    rectOnly.AddComponent<BoxCollider2dMatchRectTransform>().MatchSize();
    Frame();
    EXPECT_EQ(collider.size, Vector2(1, 1));
}

TEST_F(MatchTest, OwnBoundsFollowAScaledAndTurnedObjectInItsLocalSpace) {
    GameObject& parent = world.CreateGameObject("Parent");
    parent.GetTransform().SetLocalScale({2, 2, 2});
    GameObject& element = MakeRect("Element", &parent.GetTransform(), {100, 50}, {0, 0});
    element.GetTransform().SetLocalRotation(Quaternion::Euler(0, 0, 30));
    auto& match = element.AddComponent<BoxCollider2dMatchRectTransform>();
    Bounds bounds =
        match.CalculateRelativeRectTransformBounds(element.GetTransform(), element.GetTransform());
    // Measured in the element's own space, the parent's scale and the 30 degree turn cancel out.
    // The corner pivot puts the centre at half the size.
    ExpectNear(bounds.center, {50, 25, 0});
    ExpectNear(bounds.Size(), {100, 50, 0});
    // Measured in the parent's space instead, the box is the turned rectangle's hull.
    Bounds inParent =
        match.CalculateRelativeRectTransformBounds(parent.GetTransform(), element.GetTransform());
    // The turned rectangle spans 100 cos 30 + 50 sin 30, about 111.6, by 100 sin 30 + 50 cos 30,
    // about 93.3. The parent's scale of 2 does not appear, because the box is in the parent's
    // local units.
    ExpectNear(inParent.Size(), {100 * 0.8660254f + 50 * 0.5f, 100 * 0.5f + 50 * 0.8660254f, 0});
}

}  // namespace
}  // namespace tether
