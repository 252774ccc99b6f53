// libFuzzer target: see fuzz/harness.h for what each input goes through.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zok::fuzz::run_metafile(data, size);
    return 0;
}
