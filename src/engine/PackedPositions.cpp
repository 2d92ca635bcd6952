#include "platform/PackedPositions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tether {

namespace {
const Vector3 GONE{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                   std::numeric_limits<float>::quiet_NaN()};
// Shorter lists are scanned: the grid would not pay for itself.
constexpr std::size_t GRID_MIN_PLACES = 64;
// Places and searches farther out than this in x or y get no cell.
constexpr float CELL_RANGE = 1e6f;
constexpr std::int64_t OUTSIDE = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t NO_CELL = OUTSIDE + 1;  // gone, or not finite: never the nearest

bool Finite(Vector3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool InCellRange(Vector3 v) {
    return std::fabs(v.x) <= CELL_RANGE && std::fabs(v.y) <= CELL_RANGE;
}

std::int64_t CellCoordinate(float value, float cellSize) {
    return static_cast<std::int64_t>(
        std::floor(static_cast<double>(value) / static_cast<double>(cellSize)));
}
}  // namespace

PackedPositions::~PackedPositions() {
    Clear();
}

void PackedPositions::Clear() {
    for (std::size_t i = 0; i < _watchCount; ++i) {
        Watch& watch = _watches[i];
        if (watch.transform) watch.transform->RemoveObserver(watch);
    }
    _watches.reset();
    _watchCount = 0;
    _positions.clear();
    _transforms.clear();
    _nextSame.clear();
    _stale.clear();
    _staleIndices.clear();
    _gridBuilt = false;
    _cells.clear();
    _outside.clear();
    _cellOf.clear();
}

void PackedPositions::Assign(const std::vector<Transform*>& transforms) {
    // The list it has (its gone places null) is kept as it is: a game gives its list again
    // whenever the scene changed, mostly unchanged, and observing a level of points afresh
    // cost a frame milliseconds.
    if (transforms == _transforms) return;
    Clear();
    _transforms = transforms;
    _positions.assign(transforms.size(), GONE);
    _nextSame.assign(transforms.size(), NONE);
    _stale.assign(transforms.size(), 0);
    // The places of each transform, in list order: sorted by transform, then by place.
    std::vector<std::pair<Transform*, std::uint32_t>> places;
    places.reserve(transforms.size());
    for (std::size_t i = 0; i < transforms.size(); ++i) {
        Transform* transform = transforms[i];
        if (!transform) continue;
        _positions[i] = transform->Position();
        places.emplace_back(transform, static_cast<std::uint32_t>(i));
    }
    std::sort(places.begin(), places.end());
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (i == 0 || places[i].first != places[i - 1].first) ++distinct;
    }
    _watches = std::make_unique<Watch[]>(distinct);
    for (std::size_t i = 0; i < places.size(); ++i) {
        auto [transform, index] = places[i];
        if (i + 1 < places.size() && places[i + 1].first == transform) {
            _nextSame[index] = places[i + 1].second;
        }
        if (i > 0 && places[i - 1].first == transform) continue;
        Watch& watch = _watches[_watchCount++];
        watch.owner = this;
        watch.transform = transform;
        watch.first = index;
        transform->AddObserver(watch);
    }
}

const std::vector<Vector3>& PackedPositions::Positions() {
    for (std::uint32_t index : _staleIndices) {
        _stale[index] = 0;
        if (Transform* transform = _transforms[index]) _positions[index] = transform->Position();
        if (_gridBuilt) {
            GridRemove(index);
            GridInsert(index);
        }
    }
    _staleIndices.clear();
    return _positions;
}

void PackedPositions::Mark(std::uint32_t index) {
    if (_stale[index]) return;
    _stale[index] = 1;
    _staleIndices.push_back(index);
}

void PackedPositions::Watch::OnTransformChanged(Transform& /*transform*/) {
    for (std::uint32_t i = first; i != NONE; i = owner->_nextSame[i]) owner->Mark(i);
}

void PackedPositions::Watch::OnTransformDestroyed(Transform& /*transform*/) {
    for (std::uint32_t i = first; i != NONE; i = owner->_nextSame[i]) {
        owner->_transforms[i] = nullptr;
        // It stays in its cell: a gone place never wins, and a level of points going one by
        // one would otherwise search its cells once per point.
        owner->_positions[i] = GONE;
    }
    transform = nullptr;
}

std::uint32_t PackedPositions::Scan(Vector3 p) const {
    float bestDistance = std::numeric_limits<float>::infinity();
    std::uint32_t best = NONE;
    const Vector3* position = _positions.data();
    auto count = static_cast<std::uint32_t>(_positions.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        float d = (position[i] - p).SqrMagnitude();
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

std::int64_t PackedPositions::CellKey(std::int64_t x, std::int64_t y) const {
    constexpr std::int64_t BIAS = std::int64_t{1} << 31;
    return ((x + BIAS) << 32) | (y + BIAS);
}

void PackedPositions::GridInsert(std::uint32_t index) {
    Vector3 at = _positions[index];
    if (!Finite(at)) {
        _cellOf[index] = NO_CELL;
    } else if (!InCellRange(at)) {
        _cellOf[index] = OUTSIDE;
        _outside.push_back(index);
    } else {
        std::int64_t x = CellCoordinate(at.x, _cellSize);
        std::int64_t y = CellCoordinate(at.y, _cellSize);
        std::int64_t key = CellKey(x, y);
        _cellOf[index] = key;
        _cells[key].push_back(index);
        _minCellX = std::min(_minCellX, x);
        _maxCellX = std::max(_maxCellX, x);
        _minCellY = std::min(_minCellY, y);
        _maxCellY = std::max(_maxCellY, y);
    }
}

void PackedPositions::GridRemove(std::uint32_t index) {
    std::int64_t key = _cellOf[index];
    _cellOf[index] = NO_CELL;
    if (key == NO_CELL) return;
    if (key == OUTSIDE) {
        std::erase(_outside, index);
        return;
    }
    auto cell = _cells.find(key);
    if (cell == _cells.end()) return;
    std::erase(cell->second, index);
    if (cell->second.empty()) _cells.erase(cell);
}

void PackedPositions::BuildGrid() {
    // Cells of about four places each over the places' extent in x and y.
    float minX = std::numeric_limits<float>::infinity();
    float minY = minX;
    float maxX = -minX;
    float maxY = -minX;
    std::size_t placed = 0;
    for (const Vector3& at : _positions) {
        if (!Finite(at) || !InCellRange(at)) continue;
        minX = std::min(minX, at.x);
        maxX = std::max(maxX, at.x);
        minY = std::min(minY, at.y);
        maxY = std::max(maxY, at.y);
        ++placed;
    }
    float size = 1.0f;
    if (placed > 0) {
        float width = maxX - minX;
        float height = maxY - minY;
        auto count = static_cast<float>(placed);
        if (width > 0.0f && height > 0.0f) {
            size = std::sqrt(width * height / count) * 2.0f;
        } else if (width > 0.0f || height > 0.0f) {
            size = std::max(width, height) / count * 4.0f;
        }
    }
    // Cell coordinates stay well inside the key's 32 bits.
    _cellSize = std::max(size, CELL_RANGE / static_cast<float>(1 << 28));
    _cells.clear();
    _outside.clear();
    _cellOf.assign(_positions.size(), NO_CELL);
    _minCellX = _minCellY = std::numeric_limits<std::int64_t>::max();
    _maxCellX = _maxCellY = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < _positions.size(); ++i) GridInsert(static_cast<std::uint32_t>(i));
    _gridBuilt = true;
}

std::uint32_t PackedPositions::Nearest(Vector3 p) {
    Positions();
    if (_positions.size() < GRID_MIN_PLACES || !Finite(p) || !InCellRange(p)) return Scan(p);
    if (!_gridBuilt) BuildGrid();
    std::uint32_t best = NONE;
    float bestDistance = std::numeric_limits<float>::infinity();
    // Ties go to the earlier place, as they do in a scan in list order.
    auto consider = [&](std::uint32_t i) {
        float d = (_positions[i] - p).SqrMagnitude();
        if (d < bestDistance || (d == bestDistance && best != NONE && i < best)) {
            best = i;
            bestDistance = d;
        }
    };
    for (std::uint32_t i : _outside) consider(i);
    if (_cells.empty()) return best;
    auto visit = [&](std::int64_t x, std::int64_t y) {
        if (x < _minCellX || x > _maxCellX || y < _minCellY || y > _maxCellY) return;
        auto cell = _cells.find(CellKey(x, y));
        if (cell == _cells.end()) return;
        for (std::uint32_t i : cell->second) consider(i);
    };
    std::int64_t cx = CellCoordinate(p.x, _cellSize);
    std::int64_t cy = CellCoordinate(p.y, _cellSize);
    // A search that would visit more cells than this goes back to the scan, whose answer is
    // the same: p is far from every place.
    auto budget =
        static_cast<std::size_t>(4.0 * std::sqrt(static_cast<double>(_positions.size()))) + 64;
    std::size_t visited = 0;
    for (std::int64_t r = 0;; ++r) {
        if (r == 0) {
            visit(cx, cy);
            visited += 1;
        } else {
            for (std::int64_t dx = -r; dx <= r; ++dx) {
                visit(cx + dx, cy - r);
                visit(cx + dx, cy + r);
            }
            for (std::int64_t dy = -r + 1; dy <= r - 1; ++dy) {
                visit(cx - r, cy + dy);
                visit(cx + r, cy + dy);
            }
            visited += static_cast<std::size_t>(8 * r);
        }
        // Every place not seen yet lies more than r cells away in x or y; half a cell of that
        // is left for rounding.
        if (best != NONE && r >= 1) {
            float bound = (static_cast<float>(r) - 0.5f) * _cellSize;
            if (bestDistance < bound * bound) break;
        }
        if (cx - r <= _minCellX && cx + r >= _maxCellX && cy - r <= _minCellY &&
            cy + r >= _maxCellY)
            break;
        if (visited > budget) return Scan(p);
    }
    return best;
}

}  // namespace tether
