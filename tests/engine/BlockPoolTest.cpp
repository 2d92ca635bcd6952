#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/BlockPool.h"

namespace tether {
namespace {

bool Aligned(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) % BlockPool::ALIGNMENT == 0;
}

// Blocks held at once never overlap, whatever their sizes, and each is aligned; a block given
// back is handed out again for a block of its size class only, and large ones pass through.
TEST(BlockPoolTest, HeldBlocksAreApartAlignedAndGivenBackOnesReturnBySize) {
    BlockPool pool;
    const std::size_t sizes[] = {0, 1, 8, 16, 17, 40, 100, 300, 511, 512, 513, 4096, 70000};
    struct Held {
        std::byte* block;
        std::size_t bytes;
    };
    std::vector<Held> held;
    for (int round = 0; round < 200; ++round) {
        for (std::size_t bytes : sizes) {
            auto* block = static_cast<std::byte*>(pool.Allocate(bytes));
            ASSERT_TRUE(Aligned(block)) << bytes;
            std::memset(block, round & 0xff, bytes);
            held.push_back({block, bytes});
        }
    }
    std::map<std::byte*, std::size_t> byStart;
    for (const Held& h : held) byStart[h.block] = std::max<std::size_t>(h.bytes, 1);
    std::byte* lastEnd = nullptr;
    for (const auto& [start, bytes] : byStart) {
        ASSERT_TRUE(!lastEnd || start >= lastEnd) << "blocks overlap";
        lastEnd = start + bytes;
    }

    // Given back, a small block comes back for a block of its size class, not another's.
    std::set<std::byte*> given;
    for (const Held& h : held) {
        if (h.bytes == 100) {
            pool.Free(h.block, h.bytes);
            given.insert(h.block);
        }
    }
    std::vector<void*> other;
    for (int i = 0; i < 50; ++i) other.push_back(pool.Allocate(300));
    for (void* block : other) EXPECT_FALSE(given.count(static_cast<std::byte*>(block)));
    for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_TRUE(given.count(static_cast<std::byte*>(pool.Allocate(97)))) << i;
    }
    for (const Held& h : held) {
        if (h.bytes != 100) pool.Free(h.block, h.bytes);
    }
    for (void* block : other) pool.Free(block, 300);
}

// Containers and objects made from a pool live and go as with the system allocator.
TEST(BlockPoolTest, ContainersAndObjectsUseThePool) {
    BlockPool pool;
    PoolVector<int> numbers{PoolAllocator<int>(pool)};
    for (int i = 0; i < 10000; ++i) numbers.push_back(i);  // grows past the largest block
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(numbers[static_cast<std::size_t>(i)], i);
    struct alignas(16) Counted {
        explicit Counted(int& count) : count(count) { ++count; }
        ~Counted() { --count; }
        int& count;
    };
    int alive = 0;
    {
        std::vector<PoolPtr<Counted>> objects;
        for (int i = 0; i < 100; ++i) {
            objects.emplace_back(pool.Make<Counted>(alive), PoolDestroy<Counted>{&pool});
            EXPECT_TRUE(Aligned(objects.back().get()));
        }
        EXPECT_EQ(alive, 100);
    }
    EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace tether
