#pragma once
// Suggestions for mistyped names (commands, options, named values, component types), as git
// and cmake make them: "unknown command "rnu" (did you mean "run"?)".

#include <string>
#include <string_view>
#include <vector>

namespace tether {

// The candidate nearest to a mistyped word, or empty when none is near enough to be a slip of
// the keys. Nearness is the number of letters added, dropped, changed or swapped with a
// neighbour, letter case ignored, leading dashes aside ("--secnds" is one from "--seconds");
// a slip is at most a third of the word's letters, and at least one. Of equally near
// candidates the first wins.
std::string NearestName(std::string_view word, const std::vector<std::string>& candidates);

// " (did you mean "run"?)" with the nearest candidate, or empty: the end of a message.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace tether
