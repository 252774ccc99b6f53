// The page that an open workstation asks for, as the driver chooses it, in
// hundredths of an inch as its custom size counts them, and the words of open
// workstation that choose the page and the job file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "host/script/call_script.h"

namespace zok::host {

// Open workstation: word 11 chooses page (high byte) and output (low byte);
// the job file name follows from word 12; a custom page size is read from
// words 101 and 102 in hundredths of an inch.
inline constexpr std::size_t kPageAndOutputWord = 11;
inline constexpr std::size_t kJobFileWord = 12;
inline constexpr std::size_t kCustomWidthWord = 101;
inline constexpr std::size_t kCustomHeightWord = 102;
inline constexpr int kCustomPageSize = 255;
inline constexpr int kFileOutput = 0;
inline constexpr int kDiscardOutput = 3;

struct PageHundredths {
    int64_t width = 0;
    int64_t height = 0;
};

PageHundredths page_of_open(const ScriptCall& open);
// The index of the first listed page of that size, if one is.
std::optional<int> listed_page(PageHundredths page);

// A tenth of a millimetre is 1/254 inch.
int64_t tenths_of_millimetre(int64_t hundredths);
int64_t hundredths_of_inch(int64_t tenths);

}  // namespace zok::host
