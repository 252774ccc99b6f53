// Text passed to the driver the way callers pass it: one word per byte,
// the byte's value unsigned, so codes above 127 stay positive.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/data_area.h"

namespace zok::test {

template <typename W = Word>
std::vector<W> words_of(std::string_view text) {
    std::vector<W> words;
    words.reserve(text.size());
    for (char c : text) words.push_back(static_cast<W>(static_cast<uint8_t>(c)));
    return words;
}

}  // namespace zok::test
