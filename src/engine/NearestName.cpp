/*
 * Picks the known name closest to a mistyped word and can phrase it as the tail of an error
 * message. NearestName strips leading dashes from both sides, measures each candidate with
 * Distance and keeps the best within a limit set by the word's length. DidYouMean only wraps that
 * result.
 */
#include "engine/NearestName.h"

#include <algorithm>
#include <cctype>

namespace tether {

namespace {

std::string_view WithoutDashes(std::string_view word) {
    while (!word.empty() && word.front() == '-') word.remove_prefix(1);
    return word;
}

char Folded(char c) {
    // tolower is undefined for negative values other than EOF, which a plain char can hold.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Edit distance with swaps of neighbours (optimal string alignment), case folded.
std::size_t Distance(std::string_view a, std::string_view b) {
    // Three rows of the table are enough, as a swap looks back two rows and the other edits one.
    const std::size_t columns = b.size() + 1;
    std::vector<std::size_t> rows(3 * columns);
    std::size_t* before = rows.data();
    std::size_t* previous = before + columns;
    std::size_t* current = previous + columns;
    for (std::size_t j = 0; j < columns; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t changed = Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + changed});
            if (i > 1 && j > 1 && Folded(a[i - 1]) == Folded(b[j - 2]) &&
                Folded(a[i - 2]) == Folded(b[j - 1])) {
                // For "rnu" and "run" this gives 1, where two changed letters would cost 2.
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        std::swap(before, previous);
        // The finished row becomes previous and the oldest is overwritten next.
        std::swap(previous, current);
    }
    return previous[b.size()];
}

}  // namespace

std::string NearestName(std::string_view word, const std::vector<std::string>& candidates) {
    std::string_view bare = WithoutDashes(word);
    const std::size_t allowed = std::max<std::size_t>(1, bare.size() / 3);
    const std::string* best = nullptr;
    // Starting one above the limit makes the strict comparison below reject anything too far:
    // seven letters allow 2, so 3 fails.
    std::size_t bestDistance = allowed + 1;
    for (const std::string& candidate : candidates) {
        std::size_t distance = Distance(bare, WithoutDashes(candidate));
        if (distance < bestDistance) {
            best = &candidate;
            bestDistance = distance;
        }
    }
    return best ? *best : std::string();
}

std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates) {
    std::string nearest = NearestName(word, candidates);
    return nearest.empty() ? std::string() : " (did you mean \"" + nearest + "\"?)";
}

}  // namespace tether
