#pragma once
// The slots behind every Ref: a world's objects and components are found through them by value,
// so a reference to something destroyed, or to a world that has gone, finds nothing.

#include <cstdint>
#include <vector>

namespace tether {

struct ObjectHandle;

// Generation-checked slots for the world's objects and components: a slot is reused only with a
// new generation, so a stale handle finds nothing instead of freed memory. One table per world;
// each table has a place of its own in a process-wide list, also generation-checked, so that a
// handle kept after its world has gone finds nothing either.
class HandleTable {
  public:
    struct Id {
        std::uint32_t index = 0;
        std::uint32_t generation = 0;  // 0: never valid
        bool operator==(const Id&) const = default;
    };

    HandleTable();
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // A handle to a new slot holding target.
    ObjectHandle Add(void* target);
    // The table at that place of the process's list, or null once it has gone. Any thread may
    // look; a table is used on its own world's thread only.
    static HandleTable* Lookup(std::uint32_t world, std::uint32_t generation);
    void Remove(Id id);
    // The world is going: slots given back from now on are never handed out again, so they
    // need not be kept for reuse.
    void StopReuse() { _reuse = false; }
    void* Find(Id id) const {
        if (id.index >= _slots.size()) return nullptr;
        const Slot& slot = _slots[id.index];
        return slot.generation == id.generation ? slot.target : nullptr;
    }

  private:
    struct Slot {
        void* target = nullptr;
        std::uint32_t generation = 1;
    };
    std::vector<Slot> _slots;
    std::vector<std::uint32_t> _free;
    std::uint32_t _world = 0;  // place in the process's list, plus one
    std::uint32_t _worldGeneration = 0;
    bool _reuse = true;
};

// Where an object or component sits: its world's place in the process's list, and its slot in
// that world's table, each with its generation. A plain value, compared as one.
struct ObjectHandle {
    std::uint32_t world = 0;  // 0: none
    std::uint32_t worldGeneration = 0;
    HandleTable::Id id;

    HandleTable* Table() const { return HandleTable::Lookup(world, worldGeneration); }
    void* Find() const {
        HandleTable* table = Table();
        return table ? table->Find(id) : nullptr;
    }
    bool operator==(const ObjectHandle&) const = default;
};

}  // namespace tether
