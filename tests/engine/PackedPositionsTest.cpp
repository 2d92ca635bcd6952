#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "engine/Clocks.h"
#include "platform/PackedPositions.h"
#include "platform/World.h"

namespace tether {
namespace {

// What the search must agree with: a scan in list order with a strict comparison.
std::uint32_t ScanNearest(const std::vector<Vector3>& positions, Vector3 p) {
    float bestDistance = std::numeric_limits<float>::infinity();
    std::uint32_t best = PackedPositions::NONE;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        float d = (positions[i] - p).SqrMagnitude();
        if (d < bestDistance) {
            best = static_cast<std::uint32_t>(i);
            bestDistance = d;
        }
    }
    return best;
}

struct GridCase {
    const char* name;
    int points;
    float spacing;  // of the lattice the points sit on: small lattices make many ties
    int lattice;
    bool farOnes;  // a few points beyond the grid's range
};

class NearestTest : public ::testing::TestWithParam<GridCase> {};

// Points on a lattice (ties, the same point listed twice), some far out, some destroyed and
// some moved: the grid's answer is the scan's at every query point, near and far.
TEST_P(NearestTest, FindsWhatAScanInOrderFinds) {
    const GridCase& c = GetParam();
    ManualClock clock;
    Log log;
    World world(clock, log);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> cell(0, c.lattice - 1);
    std::vector<GameObject*> objects;
    std::vector<Transform*> list;
    for (int i = 0; i < c.points; ++i) {
        GameObject& object = world.CreateGameObject("Point");
        Vector3 at{static_cast<float>(cell(random)) * c.spacing,
                   static_cast<float>(cell(random)) * c.spacing, static_cast<float>(i % 3)};
        if (c.farOnes && i % 97 == 0) at.x = 5e6f * (i % 2 ? 1.0f : -1.0f);
        object.GetTransform().SetPosition(at);
        objects.push_back(&object);
        list.push_back(&object.GetTransform());
        if (i % 50 == 0) list.push_back(&object.GetTransform());  // listed twice
    }
    list.push_back(nullptr);
    PackedPositions packed;
    packed.Assign(list);
    std::uniform_real_distribution<float> near(-2.0f * c.spacing,
                                               (static_cast<float>(c.lattice) + 2) * c.spacing);
    auto check = [&](const char* when) {
        for (int q = 0; q < 300; ++q) {
            Vector3 p{near(random), near(random), 1.0f};
            if (q % 30 == 0) p = {1e5f, -3e5f, 0.0f};  // far from every point
            std::uint32_t expected = ScanNearest(packed.Positions(), p);
            ASSERT_EQ(packed.Nearest(p), expected) << when << " at " << p.x << ", " << p.y;
        }
    };
    check("as assigned");
    for (int i = 0; i < c.points; i += 7) {
        objects[static_cast<std::size_t>(i)]->GetTransform().SetPosition(
            {static_cast<float>(cell(random)) * c.spacing, -static_cast<float>(i), 0.0f});
    }
    std::set<Transform*> gone;
    for (int i = 3; i < c.points; i += 11) {
        gone.insert(&objects[static_cast<std::size_t>(i)]->GetTransform());
        world.Destroy(*objects[static_cast<std::size_t>(i)]);
    }
    world.Frame(0.02);
    check("after moves and destroys");

    // Given the list it has again (gone places as null), and then one without the gone, it
    // reads as a list given those afresh would, and follows later moves.
    auto sameAsFresh = [&](const std::vector<Transform*>& given, const char* when) {
        PackedPositions fresh;
        fresh.Assign(given);
        const std::vector<Vector3>& kept = packed.Positions();
        ASSERT_EQ(kept.size(), fresh.Positions().size()) << when;
        ASSERT_EQ(std::memcmp(kept.data(), fresh.Positions().data(), kept.size() * sizeof(Vector3)),
                  0)
            << when;
        check(when);
    };
    std::vector<Transform*> survivors;
    for (Transform*& transform : list) {
        if (gone.count(transform)) transform = nullptr;
    }
    for (GameObject* object : world.AllObjects()) survivors.push_back(&object->GetTransform());
    for (const auto* given : {&list, &survivors}) {
        packed.Assign(*given);
        sameAsFresh(*given, "given again");
        for (int i = 1; i < c.points; i += 13) {
            if (i % 11 == 3) continue;  // destroyed
            objects[static_cast<std::size_t>(i)]->GetTransform().SetPosition(
                {static_cast<float>(cell(random)) * c.spacing, static_cast<float>(i), 2.0f});
        }
        sameAsFresh(*given, "given again, then moved");
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, NearestTest,
                         ::testing::Values(GridCase{"few", 20, 1.0f, 4, false},
                                           GridCase{"ties", 600, 1.0f, 6, false},
                                           GridCase{"spread", 3000, 0.5f, 200, true},
                                           GridCase{"one_spot", 500, 2.0f, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NearestTest, NoneWhenEmptyOrEveryPointIsGone) {
    PackedPositions packed;
    EXPECT_EQ(packed.Nearest({0, 0, 0}), PackedPositions::NONE);
    packed.Assign(std::vector<Transform*>(100, nullptr));
    EXPECT_EQ(packed.Nearest({0, 0, 0}), PackedPositions::NONE);
}

}  // namespace
}  // namespace tether
