#pragma once
// Keys of the session parameters registered once at start-up, and their values (text or none).

#include <map>
#include <optional>
#include <string>

namespace tether {

enum class AnalyticParameters {
    DrelbeckVersion = 0,
    SegmentationUuid = 1,
    AbTestUuid = 2,
    AbTestCohortUuid = 3,
    EditorIdfa = 4,
    AbTestVersionUuid = 5,
};

using SessionParameters = std::map<AnalyticParameters, std::optional<std::string>>;

}  // namespace tether
