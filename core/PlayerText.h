#pragma once

// What the screens check in the texts a player types: the length the game's limits count (UTF-16
// code units, as the server counts them too) and the text without the white space at its ends.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn {

// Length of UTF-8 text in UTF-16 code units: a character beyond the basic plane counts two.
std::size_t Utf16Length(std::string_view utf8);

// UTF-8 text without the white space at both ends (the characters a player's keyboard can put
// there: ASCII blanks and line breaks, and the Unicode spaces). A broken sequence is no white
// space, so trimming stops at it.
std::string TrimWhiteSpace(std::string_view utf8);

}  // namespace tarn
