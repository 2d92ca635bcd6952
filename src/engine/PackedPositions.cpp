#include "platform/PackedPositions.h"

#include <limits>

namespace tether {

namespace {
const Vector3 GONE{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                   std::numeric_limits<float>::quiet_NaN()};
}  // namespace

PackedPositions::~PackedPositions() {
    Clear();
}

void PackedPositions::Clear() {
    for (const auto& [transform, index] : _firstIndex) {
        transform->RemoveObserver(*this);
    }
    _positions.clear();
    _transforms.clear();
    _nextSame.clear();
    _stale.clear();
    _staleIndices.clear();
    _firstIndex.clear();
}

void PackedPositions::Assign(const std::vector<Transform*>& transforms) {
    Clear();
    _transforms = transforms;
    _positions.reserve(transforms.size());
    _nextSame.assign(transforms.size(), NONE);
    _stale.assign(transforms.size(), 0);
    std::unordered_map<const Transform*, std::uint32_t> lastIndex;
    for (std::size_t i = 0; i < transforms.size(); ++i) {
        Transform* transform = transforms[i];
        _positions.push_back(transform ? transform->Position() : GONE);
        if (!transform) continue;
        auto index = static_cast<std::uint32_t>(i);
        auto [last, added] = lastIndex.try_emplace(transform, index);
        if (added) {
            _firstIndex.emplace(transform, index);
            transform->AddObserver(*this);
        } else {
            _nextSame[last->second] = index;
            last->second = index;
        }
    }
}

const std::vector<Vector3>& PackedPositions::Positions() {
    for (std::uint32_t index : _staleIndices) {
        _stale[index] = 0;
        if (Transform* transform = _transforms[index]) _positions[index] = transform->Position();
    }
    _staleIndices.clear();
    return _positions;
}

void PackedPositions::Mark(std::uint32_t index) {
    if (_stale[index]) return;
    _stale[index] = 1;
    _staleIndices.push_back(index);
}

void PackedPositions::OnTransformChanged(Transform& transform) {
    auto found = _firstIndex.find(&transform);
    if (found == _firstIndex.end()) return;
    for (std::uint32_t i = found->second; i != NONE; i = _nextSame[i]) Mark(i);
}

void PackedPositions::OnTransformDestroyed(Transform& transform) {
    auto found = _firstIndex.find(&transform);
    if (found == _firstIndex.end()) return;
    for (std::uint32_t i = found->second; i != NONE; i = _nextSame[i]) {
        _transforms[i] = nullptr;
        _positions[i] = GONE;
    }
    _firstIndex.erase(found);
}

}  // namespace tether
