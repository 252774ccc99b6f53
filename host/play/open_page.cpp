#include "host/play/open_page.h"

#include "driver/host_access.h"
#include "host/script/call_words.h"

namespace zok::host {

namespace {

// Custom sizes whose largest coordinate (3 · size − 1) fits 16 bits.
constexpr int64_t kLargestCustomSize = 10922;
// One device unit is 1/300 inch, the custom size counts hundredths.
constexpr int64_t kDeviceUnitsPerHundredth = 3;

PageHundredths hundredths_of(const ListedPageSize& size) {
    return {(size.largest_x + 1) / kDeviceUnitsPerHundredth, (size.largest_y + 1) / kDeviceUnitsPerHundredth};
}

bool custom_size_fits(int64_t hundredths) { return hundredths >= 1 && hundredths <= kLargestCustomSize; }

}  // namespace

int64_t tenths_of_millimetre(int64_t hundredths) { return divide_rounded(hundredths * 254, 100); }
int64_t hundredths_of_inch(int64_t tenths) { return divide_rounded(tenths * 100, 254); }

// The page that an open workstation asks for, as the driver chooses it.
PageHundredths page_of_open(const ScriptCall& open) {
    const std::vector<int16_t> ints = counted_words(open.ints, effective_int_count(open));
    if (ints.size() <= kPageAndOutputWord) return hundredths_of(listed_page_sizes()[0]);
    const uint16_t page = high_byte(ints[kPageAndOutputWord]);
    if (page == kCustomPageSize) {
        // Words that the call does not supply are those of a fresh driver: 0.
        const int64_t width = ints.size() > kCustomWidthWord ? ints[kCustomWidthWord] : 0;
        const int64_t height = ints.size() > kCustomHeightWord ? ints[kCustomHeightWord] : 0;
        if (custom_size_fits(width) && custom_size_fits(height)) return {width, height};
        return hundredths_of(listed_page_sizes()[0]);
    }
    return hundredths_of(listed_page_sizes()[page < listed_page_sizes().size() ? page : 0]);
}

std::optional<int> listed_page(PageHundredths page) {
    for (int i = 0; i < static_cast<int>(listed_page_sizes().size()); ++i) {
        const PageHundredths listed = hundredths_of(listed_page_sizes()[i]);
        if (listed.width == page.width && listed.height == page.height) return i;
    }
    return std::nullopt;
}

}  // namespace zok::host
