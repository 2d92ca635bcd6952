/*
 * Walks a JSON text once, byte by byte, keeping the nesting depth and whether it is inside a
 * string, and cuts out the elements of a top-level array at the commas of depth 1. The elements
 * are views into the caller's body, which must outlive them.
 */
#include "collector/BatchText.h"

namespace tether {

namespace {

bool IsJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsJsonSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsJsonSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

BatchText ScanBatch(std::string_view body, int maxDepth) {
    BatchText scan;
    // The parser skips a byte order mark before the text, so the scan does too.
    std::string_view start = body.starts_with("\xEF\xBB\xBF") ? body.substr(3) : body;
    start = Trimmed(start);
    // Any other top-level value still has its depth measured, but yields no elements.
    bool isArray = !start.empty() && start.front() == '[';
    int depth = 0;
    bool inString = false;
    std::size_t elementStart = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > scan.depth) scan.depth = depth;
                // Leaves depth at maxDepth + 1, which tells the caller the limit was passed;
                // elements may be incomplete.
                if (depth > maxDepth) return scan;
                if (depth == 1) elementStart = i + 1;
                break;
            case ']':
            case '}':
                if (depth == 1 && isArray) {
                    std::string_view element = Trimmed(body.substr(elementStart, i - elementStart));
                    // Keeps "[]" from yielding one empty element.
                    if (!element.empty()) scan.elements.push_back(element);
                }
                --depth;
                break;
            case ',':
                if (depth == 1 && isArray) {
                    scan.elements.push_back(Trimmed(body.substr(elementStart, i - elementStart)));
                    elementStart = i + 1;
                }
                break;
            default:
                break;
        }
    }
    return scan;
}

}  // namespace tether
