/*
 * Hands out handles that can be checked after their target, or the whole table, has gone. Each
 * HandleTable takes a numbered place in a process-wide list, and its handles carry that number and
 * its generation, then a slot index and that slot's generation. Lookup leads from the first pair
 * to the table without a lock, while Add and Remove manage the slots. Giving up a place or slot
 * raises its generation, so older handles stop matching.
 */
#include "platform/Handles.h"

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <mutex>

namespace tether {

namespace {

// The process's list of handle tables, in chunks that never move, so that a lookup needs no
// lock; places are taken and given back under the lock.
struct WorldPlace {
    // Null while no table holds the place.
    std::atomic<HandleTable*> table{nullptr};
    std::atomic<std::uint32_t> generation{1};
};
constexpr std::size_t PLACES_PER_CHUNK = 1024;
constexpr std::size_t CHUNKS = 1024;

struct WorldList {
    std::array<std::atomic<WorldPlace*>, CHUNKS> chunks{};
    std::mutex lock;
    std::vector<std::uint32_t> free;  // places given back
    std::uint32_t used = 0;           // places ever taken
};

WorldList& Worlds() {
    static WorldList* worlds = new WorldList();  // never freed: handles may outlive statics
    return *worlds;
}

}  // namespace

HandleTable::HandleTable() {
    WorldList& worlds = Worlds();
    std::lock_guard<std::mutex> hold(worlds.lock);
    std::uint32_t place;
    if (!worlds.free.empty()) {
        place = worlds.free.back();
        worlds.free.pop_back();
    } else {
        place = worlds.used++;
        assert(place < PLACES_PER_CHUNK * CHUNKS && "HandleTable: too many worlds at once");
        // Place 1500 is entry 476 of chunk 1.
        auto& chunk = worlds.chunks[place / PLACES_PER_CHUNK];
        // Release order pairs with the acquire in Lookup: a thread that sees the chunk also sees
        // its places initialised.
        if (!chunk.load(std::memory_order_relaxed))
            chunk.store(new WorldPlace[PLACES_PER_CHUNK], std::memory_order_release);
    }
    WorldPlace& entry = worlds.chunks[place / PLACES_PER_CHUNK].load()[place % PLACES_PER_CHUNK];
    entry.table.store(this, std::memory_order_release);
    // Stored one higher than the place, which leaves 0 to mean no world.
    _world = place + 1;
    _worldGeneration = entry.generation.load(std::memory_order_relaxed);
}

HandleTable::~HandleTable() {
    WorldList& worlds = Worlds();
    std::lock_guard<std::mutex> hold(worlds.lock);
    std::uint32_t place = _world - 1;
    WorldPlace& entry = worlds.chunks[place / PLACES_PER_CHUNK].load()[place % PLACES_PER_CHUNK];
    entry.table.store(nullptr, std::memory_order_release);
    std::uint32_t next = _worldGeneration + 1;
    // After 4294967295 the counter goes to 1, passing over 0.
    entry.generation.store(next == 0 ? 1 : next, std::memory_order_release);
    worlds.free.push_back(place);
}

HandleTable* HandleTable::Lookup(std::uint32_t world, std::uint32_t generation) {
    if (world == 0) return nullptr;
    std::uint32_t place = world - 1;
    if (place >= PLACES_PER_CHUNK * CHUNKS) return nullptr;
    WorldPlace* chunk = Worlds().chunks[place / PLACES_PER_CHUNK].load(std::memory_order_acquire);
    if (!chunk) return nullptr;
    WorldPlace& entry = chunk[place % PLACES_PER_CHUNK];
    // The place may by now belong to a newer table; a handle from the earlier one fails here.
    if (entry.generation.load(std::memory_order_acquire) != generation) return nullptr;
    return entry.table.load(std::memory_order_acquire);
}

ObjectHandle HandleTable::Add(void* target) {
    std::uint32_t index;
    if (_free.empty()) {
        index = static_cast<std::uint32_t>(_slots.size());
        _slots.emplace_back();
    } else {
        index = _free.back();
        _free.pop_back();
    }
    // A reused slot already has the generation that Remove raised, so handles to its last target
    // do not match.
    _slots[index].target = target;
    return {_world, _worldGeneration, {index, _slots[index].generation}};
}

void HandleTable::Remove(Id id) {
    // A second Remove with the same id stops here. Otherwise the index would be listed as free
    // twice and two targets would share a slot.
    if (id.index >= _slots.size() || _slots[id.index].generation != id.generation) return;
    Slot& slot = _slots[id.index];
    slot.target = nullptr;
    // Generation 0 is never handed out, so a wrapped counter cannot match a default handle.
    if (++slot.generation == 0) slot.generation = 1;
    // Without _reuse the index is not offered again, and the table grows with each Add.
    if (_reuse) _free.push_back(id.index);
}

}  // namespace tether
