#pragma once
// Small blocks for one world's own objects: the scene graph's game objects, the physics world's
// records, their lists and its static objects. A block given back goes to a list of free blocks
// of its size, and the memory to the system only with the pool: a level's teardown gives back
// every prop's object, record and static object, and handing each to the system allocator,
// which merges it with its free neighbours, was most of that teardown. Blocks of more than
// LARGEST bytes come from the system allocator as usual. One world's main thread only.

#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tether {

class BlockPool {
  public:
    static constexpr std::size_t ALIGNMENT = 16;  // as Bullet's objects need
    static constexpr std::size_t LARGEST = 512;   // bytes

    BlockPool() = default;
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    void* Allocate(std::size_t bytes);
    // bytes as asked for at Allocate.
    void Free(void* block, std::size_t bytes);

    template <class T, class... Args>
    T* Make(Args&&... args) {
        static_assert(alignof(T) <= ALIGNMENT);
        return new (Allocate(sizeof(T))) T(std::forward<Args>(args)...);
    }
    template <class T>
    void Destroy(T* object) {
        object->~T();
        Free(object, sizeof(T));
    }

  private:
    static constexpr std::size_t CHUNK_BYTES = 64 * 1024;
    struct FreeBlock {
        FreeBlock* next;
    };
    static std::size_t SizeClass(std::size_t bytes) { return (bytes + ALIGNMENT - 1) / ALIGNMENT; }

    std::array<FreeBlock*, LARGEST / ALIGNMENT + 1> _free{};  // by size class
    struct ChunkFree {
        void operator()(std::byte* chunk) const {
            ::operator delete (chunk, std::align_val_t{ALIGNMENT});
        }
    };
    std::vector<std::unique_ptr<std::byte, ChunkFree>> _chunks;
    std::byte* _next = nullptr;  // unused room of the last chunk
    std::byte* _end = nullptr;
};

// Gives an object made by a pool back to it.
template <class T>
struct PoolDestroy {
    BlockPool* pool = nullptr;
    void operator()(T* object) const { pool->Destroy(object); }
};
template <class T>
using PoolPtr = std::unique_ptr<T, PoolDestroy<T>>;

// Makes an object in the pool, owned by a pointer that gives it back.
template <class T, class... Args>
PoolPtr<T> MakePooled(BlockPool& pool, Args&&... args) {
    return PoolPtr<T>(pool.Make<T>(std::forward<Args>(args)...), PoolDestroy<T>{&pool});
}

// For standard containers whose blocks come from a pool.
template <class T>
class PoolAllocator {
  public:
    using value_type = T;

    explicit PoolAllocator(BlockPool& pool) : _pool(&pool) {}
    template <class U>
    PoolAllocator(const PoolAllocator<U>& other) : _pool(other.Pool()) {}  // NOLINT: rebinding

    T* allocate(std::size_t count) {
        static_assert(alignof(T) <= BlockPool::ALIGNMENT);
        return static_cast<T*>(_pool->Allocate(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) { _pool->Free(block, count * sizeof(T)); }
    BlockPool* Pool() const { return _pool; }
    template <class U>
    bool operator==(const PoolAllocator<U>& other) const {
        return _pool == other.Pool();
    }

  private:
    BlockPool* _pool;
};

template <class T>
using PoolVector = std::vector<T, PoolAllocator<T>>;

}  // namespace tether
