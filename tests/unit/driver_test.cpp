// The driver called in-process: a command line without even a program name.
#include <gtest/gtest.h>

#include "app/driver.h"
#include "tests/support/capture.h"

namespace {

TEST(Driver, NoArgumentsAtAllNamesWavsiftInTheUsage)
{
    char* argv[] = {nullptr};
    int status = -1;
    const CapturedOutput captured = capture_output([&] { return wavsift_run(0, argv); }, &status);
    ASSERT_TRUE(captured.ok);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(captured.out, "wavsift 0.0\n");
    EXPECT_EQ(captured.err, "usage: wavsift infile.brsar\n");
}

}  // namespace
