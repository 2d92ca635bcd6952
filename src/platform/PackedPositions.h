#pragma once
// The world positions of a fixed list of transforms in one packed array, for scans over many
// objects (the nearest of thousands of points). Each transform tells the list when it moves,
// and a read refreshes only those that moved since the last one, so a scan costs what a loop
// over a plain array costs. Main thread only; the transforms are not owned.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/Math.h"
#include "platform/Scene.h"

namespace tether {

class PackedPositions final : ITransformObserver {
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

  private:
    void OnTransformChanged(Transform& transform) override;
    void OnTransformDestroyed(Transform& transform) override;
    void Mark(std::uint32_t index);

    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
    std::vector<Vector3> _positions;
    std::vector<Transform*> _transforms;       // null once gone
    std::vector<std::uint32_t> _nextSame;      // next place of the same transform, or NONE
    std::vector<std::uint8_t> _stale;          // moved since the last read
    std::vector<std::uint32_t> _staleIndices;  // the places to refresh, in marking order
    std::unordered_map<Transform*, std::uint32_t> _firstIndex;  // first place of each live one
};

}  // namespace tether
