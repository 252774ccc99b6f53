// Every input the fuzzers keep (seeds and the inputs that once broke the
// driver) runs again here through the same harness, which aborts on any
// violated check; sanitizer builds of this test catch what the fuzzer caught.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "tests/support/files.h"

namespace zok {
namespace {

TEST(FuzzRegressions, KeptInputsRunCleanly) {
    const std::filesystem::path root = std::filesystem::path(ZOK_SOURCE_DIR) / "fuzz" / "corpus";
    int inputs = 0;
    for (const fuzz::NamedHarness& harness : fuzz::kHarnesses) {
        for (const char* kind : {"seeds", "regressions"}) {
            const std::filesystem::path folder = root / harness.name / kind;
            if (!std::filesystem::exists(folder)) continue;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                const std::string bytes = test::read_file(entry.path());
                const std::vector<uint8_t> data(bytes.begin(), bytes.end());
                SCOPED_TRACE(entry.path().string());
                harness.run(data.data(), data.size());
                ++inputs;
            }
        }
    }
    EXPECT_GT(inputs, 0) << "no kept inputs under " << root;
}

TEST(FuzzRegressions, EmptyAndTinyInputsRunCleanly) {
    const uint8_t tiny[] = {0xFF, 0x00, 0x7F};
    for (const fuzz::NamedHarness& harness : fuzz::kHarnesses) {
        SCOPED_TRACE(harness.name);
        harness.run(nullptr, 0);
        harness.run(tiny, sizeof tiny);
    }
}

}  // namespace
}  // namespace zok
