// Whether this test program was built with AddressSanitizer: tests whose
// real tools gain nothing under it, or whose memory figures it would
// change, run only in the plain build.
#pragma once

namespace zok::test {

constexpr bool under_sanitizers() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

}  // namespace zok::test
