#pragma once
// The world positions of a fixed list of transforms in one packed array, for scans over many
// objects (the nearest of thousands of points). Each transform tells the list when it moves,
// and a read refreshes only those that moved since the last one, so a scan costs what a loop
// over a plain array costs. Main thread only; the transforms are not owned.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/Math.h"
#include "platform/Scene.h"

namespace tether {

class PackedPositions final {
  public:
    PackedPositions() = default;
    ~PackedPositions();
    PackedPositions(const PackedPositions&) = delete;
    PackedPositions& operator=(const PackedPositions&) = delete;

    // Replaces the list; a null entry keeps its place and reads as gone.
    void Assign(const std::vector<Transform*>& transforms);
    void Clear();
    std::size_t Size() const { return _positions.size(); }

    // Current world positions in list order. The place of a transform that is gone (null or
    // destroyed) holds NaNs, so that no distance comparison with it passes and a scan skips it
    // without a test of its own.
    const std::vector<Vector3>& Positions();

    // The place of the position nearest to p by squared distance, the first in list order among
    // equals, or NONE when there is none (an empty list, or only places that are gone): exactly
    // what a scan of Positions() in order with a strict comparison finds. Many positions are
    // searched through a grid of square cells in x and y around p, ring by ring.
    std::uint32_t Nearest(Vector3 p);

    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

  private:
    // Watches one transform of the list for it, and knows the transform's first place, so that
    // a move or an end finds its places without a look-up by transform.
    struct Watch final : ITransformObserver {
        PackedPositions* owner = nullptr;
        Transform* transform = nullptr;  // null once gone
        std::uint32_t first = NONE;
        void OnTransformChanged(Transform& moved) override;
        void OnTransformDestroyed(Transform& gone) override;
    };
    void Mark(std::uint32_t index);
    std::uint32_t Scan(Vector3 p) const;
    void BuildGrid();
    void GridRemove(std::uint32_t index);
    void GridInsert(std::uint32_t index);
    std::int64_t CellKey(std::int64_t x, std::int64_t y) const;

    std::vector<Vector3> _positions;
    std::vector<Transform*> _transforms;       // null once gone
    std::vector<std::uint32_t> _nextSame;      // next place of the same transform, or NONE
    std::vector<std::uint8_t> _stale;          // moved since the last read
    std::vector<std::uint32_t> _staleIndices;  // the places to refresh, in marking order
    std::unique_ptr<Watch[]> _watches;         // one per transform of the list; they never move
    std::size_t _watchCount = 0;

    // The grid, built at the first search of a long enough list and kept as places move.
    bool _gridBuilt = false;
    float _cellSize = 1.0f;
    std::map<std::int64_t, std::vector<std::uint32_t>> _cells;  // key: CellKey of the cell
    std::vector<std::uint32_t> _outside;  // finite places too far out for a cell: always scanned
    std::vector<std::int64_t> _cellOf;    // key of each place's cell; OUTSIDE or GONE_CELL
    std::int64_t _minCellX = 0, _maxCellX = 0, _minCellY = 0, _maxCellY = 0;
};

}  // namespace tether
