#pragma once
// The shape of an upload body read from its text alone, before anything is built from it: how
// deep its arrays and objects nest, and the exact text of each element of a top-level array, so
// that events are stored as the bytes they arrived in. The scan trusts the body to be JSON; for a
// body that is not, its result means nothing, so the body is parsed as well before it is used.
// Pure functions, any thread.

#include <cstddef>
#include <string_view>
#include <vector>

namespace tether {

struct BatchText {
    // Deepest nesting of arrays and objects seen; the scan stops once it passes the limit it was
    // given, so a body that nests too deep costs no more than its first maxDepth + 1 levels.
    int depth = 0;
    // The text of each element of the top-level array, without the white space around it.
    std::vector<std::string_view> elements;
};

BatchText ScanBatch(std::string_view body, int maxDepth);

}  // namespace tether
