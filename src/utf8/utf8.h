#pragma once

// The one check of UTF-8 text for the whole program: the map component and the settings
// files both use it. Well-formed means as Unicode defines it: no overlong forms, no
// surrogates (U+D800 to U+DFFF), nothing past U+10FFFF, no sequence cut short.

#include <cstddef>

namespace utf8 {

// Length (1 to 4) of the well-formed sequence that starts at p and ends by `end`, or 0 when
// none starts there (a stray continuation byte, an overlong form, a surrogate, a sequence
// cut short by `end`). p must be before end.
std::size_t sequenceLength(const unsigned char* p, const unsigned char* end);

// True when the n bytes at p are well-formed UTF-8 throughout (n = 0 is). Runs of ASCII,
// nearly all of most text, are checked eight bytes at a time.
bool isValid(const void* p, std::size_t n);

} // namespace utf8
