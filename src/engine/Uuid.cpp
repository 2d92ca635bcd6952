/*
 * Makes random version 4 UUIDs as 36 characters of lowercase hex text. Two 64-bit draws become the
 * 32 digits once the version and variant bits are forced; the string overload only supplies the
 * buffer.
 */
#include "platform/Uuid.h"

#include <cstdint>
#include <random>

namespace tether {

// Writes exactly 36 characters and no terminating null, so text must have room for them.
void NewUuid(char* text) {
    // One generator per thread, seeded once from the system's entropy source.
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(),
                           device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::uint64_t high = generator();
    std::uint64_t low = generator();
    high = (high & ~0xF000ull) | 0x4000ull;                       // version 4
    // The top two bits become 10, so the 17th digit is one of 8, 9, a or b.
    low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
    static constexpr char HEX[] = "0123456789abcdef";
    std::size_t pos = 0;
    auto put = [&](std::uint64_t bits, int nibbles) {
        for (int i = nibbles - 1; i >= 0; --i) {
            if (pos == 8 || pos == 13 || pos == 18 || pos == 23) text[pos++] = '-';
            text[pos++] = HEX[(bits >> (i * 4)) & 0xF];
        }
    };
    put(high, 16);
    put(low, 16);
}

std::string NewUuid() {
    std::string text(UUID_TEXT_LENGTH, '-');
    NewUuid(text.data());
    return text;
}

}  // namespace tether
