// The command line: the banner comes first on every run, then the usage line for a wrong argument count.
#include <gtest/gtest.h>

#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace {

TEST(CommandLine, WrongArgumentCountPrintsBannerAndUsage)
{
    const std::vector<std::vector<std::string>> cases = {{}, {"a.brsar", "b.brsar"}};
    for (const auto& args : cases) {
        const std::string dir = make_temp_dir("cli");
        const ToolRun run = run_wavsift(args, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "wavsift 0.0\n");
        EXPECT_EQ(run.err, "usage: " + wavsift_path() + " infile.brsar\n");
        EXPECT_TRUE(list_tree(dir).empty());
        remove_tree(dir);
    }
}

TEST(CommandLine, MissingFileIsReported)
{
    const std::string dir = make_temp_dir("cli");
    const ToolRun run = run_wavsift({"no-such.brsar"}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "wavsift 0.0\n");
    EXPECT_EQ(run.err, "error opening no-such.brsar for input\n");
    remove_tree(dir);
}

}  // namespace
