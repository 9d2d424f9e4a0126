/*
 * Checks UTF-8 well-formedness: isValid skips ASCII eight bytes at a time and hands each non-ASCII
 * position to sequenceLength, which checks the lead byte, a second-byte range narrowed at the
 * edges of the code space, and then the remaining continuation bytes.
 */
#include "utf8/utf8.h"

#include <cstdint>
#include <cstring>

namespace utf8 {

std::size_t sequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // overlong below U+0800
        else if (c == 0xED)
            high = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90; // overlong below U+10000
        else if (c == 0xF4)
            high = 0x8F; // past U+10FFFF
    } else {
        return 0; // a continuation byte, or the lead of an overlong two-byte form
    }
    // E0 80 80 is rejected because its second byte, 0x80, is below 0xA0; F4 90 80 80 is rejected
    // because 0x90 is above 0x8F.
    if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((p[k] & 0xC0) != 0x80)
            return 0;
    return length;
}

bool isValid(const void* data, std::size_t n) {
    auto p = static_cast<const unsigned char*>(data);
    const unsigned char* const end = p + n;
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t word;
            // memcpy reads eight bytes without assuming they are aligned.
            std::memcpy(&word, p, sizeof word);
            // Any byte with its top bit set stops the fast path, and the byte-by-byte check then
            // resumes from the start of that word.
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const std::size_t length = sequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

} // namespace utf8
