// Replays every input kept in fuzz/regressions/ through the built tool: each must end with status
// 0 or 1, in time, without a signal, writing nothing outside its directory and only WAV files that
// agree with their headers and stay within what the input can give.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tests/support/caged_run.h"

namespace {

// Seconds one kept input may take; the fuzzer allows one second under its sanitizers.
constexpr int kRunSeconds = 10;

// The folder of kept inputs, found from this file's place in the source tree.
std::string regressions_folder()
{
    const std::filesystem::path here(__FILE__);
    return (here.parent_path().parent_path().parent_path() / "fuzz" / "regressions").string();
}

std::vector<std::string> kept_inputs()
{
    std::vector<std::string> paths;
    std::error_code error;
    for (std::filesystem::directory_iterator it(regressions_folder(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) {
            paths.push_back(it->path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(FuzzRegressions, EveryKeptInputEndsCleanly)
{
    const std::vector<std::string> inputs = kept_inputs();
    ASSERT_FALSE(inputs.empty()) << "no inputs in " << regressions_folder();
    const RunOptions options = run_within(kRunSeconds);
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const CagedRun caged = run_caged(input, options);
        EXPECT_EQ(caged.fault, "") << caged.run.err;
    }
}

}  // namespace
