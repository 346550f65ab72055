/*
 * Checks the output class and the line reader against real files, comparing exact bytes. Output is
 * tested for reporting a failed write at close and for turning line ends into \r\n in printed text
 * but not in raw bytes. The reader is tested on mixed line ends, an overlong line and a last line
 * without an end.
 */
#include "core/io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/run_state.h"
#include "support/test_state.h"

namespace tesk {
namespace {

// A full disk is reported when the output is closed, and the run remembers it
// so that it does not end as a success.
TEST(Output, WriteFailureIsReportedNotSilent) {
    reset_run_for_test();
    Output out;
    ASSERT_TRUE(out.open("/dev/full"));
    // /dev/full opens normally but refuses every write. The loop prints over a megabyte, so that
    // writes can fail long before close, which must still report them.
    for (int i = 0; i < 100000; ++i) out.print("line %d\n", i);
    // Capturing starts after the printing, so the message has to come from close itself.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(out.close());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error writing output file '/dev/full'\n");
    EXPECT_TRUE(run.write_failed);
}

TEST(Output, TextLinesEndInCrLfInFilesAndBytesPassUnchanged) {
    const std::string path = testing::TempDir() + "tesk_output_test_" + std::to_string(::getpid()) + ".bin";
    {
        Output out;
        ASSERT_TRUE(out.open(path));
        out.print("a\nb%d\n", 7);
        out.write("\n\x00\xff", 3);
        out.put_u16le(0x1234);
        // The position counts bytes after conversion: 7 for "a\r\nb7\r\n", 3 raw and 2 for the
        // number, low byte first.
        EXPECT_EQ(out.tell(), 12);
        ASSERT_TRUE(out.close());
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The length is given because the expected bytes contain a NUL.
    EXPECT_EQ(read_all(f), std::string("a\r\nb7\r\n\n\x00\xff\x34\x12", 12));
    std::fclose(f);
}

TEST(ReadLine, StripsLineEndsAndCutsLongLines) {
    const std::string path = testing::TempDir() + "tesk_read_line_test_" + std::to_string(::getpid()) + ".txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const std::string long_line(300, 'x');
    std::fputs(("one\r\ntwo\nthree\r" + long_line + "\nlast").c_str(), f);
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    std::string line;
    std::vector<std::string> lines;
    while (read_line(f, line)) lines.push_back(line);
    std::fclose(f);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1], "two");
    // A lone \r is not a line end. The line has 306 characters, so the first read takes 6 + 248 =
    // 254 and the next one the remaining 52.
    EXPECT_EQ(lines[2], "three\r" + long_line.substr(0, 248));  // 254 characters a read
    EXPECT_EQ(lines[3], long_line.substr(0, 52));
    // The end of the file closes a line just as a newline does.
    EXPECT_EQ(lines[4], "last");
}

}  // namespace
}  // namespace tesk
