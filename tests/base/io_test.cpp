#include "base/io.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/run_state.h"
#include "support/scratch_dir.h"
#include "support/test_state.h"

namespace tesk {
namespace {

// A full disk is reported when the output is closed, and the run remembers it
// so that it does not end as a success.
TEST(Output, WriteFailureIsReportedNotSilent) {
    reset_run_for_test();
    Output out;
    ASSERT_TRUE(out.open("/dev/full"));
    for (int i = 0; i < 100000; ++i) out.print("line %d\n", i);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(out.close());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error writing output file '/dev/full'\n");
    EXPECT_TRUE(run.write_failed);
}

namespace fs = std::filesystem;

mode_t permission_bits(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Writes "new\n" through an Output named name and closes it.
bool write_new(const std::string& name) {
    Output out;
    if (!out.open(name)) return false;
    out.print("new\n");
    return out.close();
}

// Every kind of target an output name can have: the text lands where it
// belongs, nothing else in the directory changes, and no temporary file stays.
TEST(Output, ReplacesTheFileANameLeadsToAndLeavesNothingElse) {
    struct Case {
        const char* what;
        void (*prepare)(const ScratchDir& dir);
        const char* written;  // the file that must hold "new\r\n"
        const char* listing;  // the directory afterwards
    };
    const mode_t old_umask = ::umask(022);
    const Case cases[] = {
        {"a new file", [](const ScratchDir&) {}, "out.txt", "out.txt\n"},
        {"an old file", [](const ScratchDir& d) { d.write("out.txt", "old contents\n"); }, "out.txt", "out.txt\n"},
        {"a link to a file",
         [](const ScratchDir& d) {
             d.write("real.txt", "old");
             fs::create_symlink("real.txt", d.file("out.txt"));
         },
         "real.txt", "out.txt\nreal.txt\n"},
        {"a link to a file not there yet",
         [](const ScratchDir& d) {
             fs::create_directory(d.file("sub"));
             fs::create_symlink("sub/later.txt", d.file("out.txt"));
         },
         "sub/later.txt", "out.txt\nsub\nsub/later.txt\n"},
        {"a link to a link",
         [](const ScratchDir& d) {
             fs::create_directory(d.file("sub"));
             d.write("sub/real.txt", "old");
             fs::create_symlink("real.txt", d.file("sub/inner"));
             fs::create_symlink(d.file("sub/inner"), d.file("out.txt"));
         },
         "sub/real.txt", "out.txt\nsub\nsub/inner\nsub/real.txt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("output");
        c.prepare(dir);
        ASSERT_TRUE(write_new(dir.file("out.txt")));
        EXPECT_EQ(dir.read(c.written), "new\r\n");
        EXPECT_EQ(dir.listing(), c.listing);
        EXPECT_EQ(permission_bits(dir.file(c.written)), 0644u);
    }
    ::umask(old_umask);
}

TEST(Output, ReplacedFileKeepsItsPermissionBits) {
    ScratchDir dir("output");
    dir.write("out.txt", "old");
    ::chmod((dir.file("out.txt")).c_str(), 0640);
    ASSERT_TRUE(write_new(dir.file("out.txt")));
    EXPECT_EQ(permission_bits(dir.file("out.txt")), 0640u);
    EXPECT_EQ(dir.read("out.txt"), "new\r\n");
}

TEST(Output, LoopOfLinksIsNotReplaced) {
    ScratchDir dir("output");
    fs::create_symlink("b", dir.file("a"));
    fs::create_symlink("a", dir.file("b"));
    EXPECT_FALSE(write_new(dir.file("a")));
    EXPECT_TRUE(fs::is_symlink(dir.file("a")));
    EXPECT_EQ(dir.listing(), "a\nb\n");
}

// The old file keeps its contents until the new one is complete, and keeps
// them for good when the output is never closed (a run that ended early).
TEST(Output, OldFileStaysUntilCloseAndWhenCloseNeverComes) {
    ScratchDir dir("output");
    dir.write("out.txt", "old");
    {
        Output out;
        ASSERT_TRUE(out.open(dir.file("out.txt")));
        for (int i = 0; i < 100000; ++i) out.print("line %d\n", i);
        EXPECT_EQ(dir.read("out.txt"), "old");
    }
    EXPECT_EQ(dir.read("out.txt"), "old");
    EXPECT_EQ(dir.listing(), "out.txt\n");
}

// Writes 100000 lines to path with files limited to 4 KiB; exit code 0 when
// close() reports the failure.
[[noreturn]] void write_past_size_limit(const std::string& path) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Output out;
    if (!out.open(path)) std::_Exit(2);
    for (int i = 0; i < 100000; ++i) out.print("line %d\n", i);
    std::_Exit(out.close() ? 3 : 0);
}

// A write that fails (here: the file size limit) reports the output and
// leaves the old file whole.
TEST(Output, FailedWriteLeavesTheOldFile) {
    ScratchDir dir("output");
    const std::string old(5000, 'o');
    dir.write("out.txt", old);
    EXPECT_EXIT(write_past_size_limit(dir.file("out.txt")), ::testing::ExitedWithCode(0),
                "Error writing output file '.*out.txt'");
    EXPECT_EQ(dir.read("out.txt"), old);
    EXPECT_EQ(dir.listing(), "out.txt\n");
}

// A FIFO cannot be replaced; it is written directly, as a device is.
TEST(Output, FifoIsWrittenDirectly) {
    ScratchDir dir("output");
    ASSERT_EQ(::mkfifo((dir.file("pipe.txt")).c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = dir.read("pipe.txt"); });
    EXPECT_TRUE(write_new(dir.file("pipe.txt")));
    reader.join();
    EXPECT_EQ(received, "new\r\n");
    EXPECT_EQ(dir.listing(), "pipe.txt\n");
}

TEST(Output, TextLinesEndInCrLfInFilesAndBytesPassUnchanged) {
    const std::string path = testing::TempDir() + "tesk_output_test_" + std::to_string(::getpid()) + ".bin";
    {
        Output out;
        ASSERT_TRUE(out.open(path));
        out.print("a\nb%d\n", 7);
        out.write("\n\x00\xff", 3);
        out.put_u16le(0x1234);
        EXPECT_EQ(out.tell(), 12);
        ASSERT_TRUE(out.close());
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), std::string("a\r\nb7\r\n\n\x00\xff\x34\x12", 12));
    std::fclose(f);
}

// Text pieces that cross the output's buffer, a line longer than the buffer,
// pieces ending inside a line and binary writes between them all keep their
// order, with every '\n' of a text piece written as CR LF.
TEST(Output, TextAcrossTheBufferKeepsOrderAndLineEnds) {
    const std::string path = testing::TempDir() + "tesk_output_big_" + std::to_string(::getpid()) + ".txt";
    std::string expected;
    {
        Output out;
        ASSERT_TRUE(out.open(path));
        auto text = [&](const std::string& piece) {
            out.text(piece);
            for (char c : piece) {
                if (c == '\n') expected += "\r\n";
                else expected += c;
            }
        };
        for (int i = 0; i < 40000; ++i) text("<wpt n=\"" + std::to_string(i) + "\">\n  <name>x</name>\n");
        text(std::string(300000, 'L') + "\nend of the long line");
        out.write("\n", 1);
        expected += "\n";
        text(" and more\n\n");
        text(std::string(600000, 'M'));
        ASSERT_TRUE(out.close());
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string written = read_all(f);
    std::fclose(f);
    std::remove(path.c_str());
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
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
    EXPECT_EQ(lines[2], "three\r" + long_line.substr(0, 248));  // 254 characters a read
    EXPECT_EQ(lines[3], long_line.substr(0, 52));
    EXPECT_EQ(lines[4], "last");
}

TEST(ReadWholeLine, LongLinesComeWholeAndFlagged) {
    const std::string path = testing::TempDir() + "tesk_read_whole_line_test.txt";
    const std::string limit(254, 'x');
    const std::string text = "one\r\n" + limit + "\r\n" + limit + "y\n" + std::string(100000, 'z') + "\n" +
                             std::string("a\0b", 3) + "\nlast\r";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    struct Got {
        LineRead read;
        std::string line;
    };
    std::vector<Got> got;
    std::string line;
    for (LineRead r; (r = read_whole_line(f, line)) != LineRead::end;) got.push_back({r, line});
    std::fclose(f);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].line, "one");
    EXPECT_EQ(got[1].read, LineRead::line) << "254 characters and CR LF are a line of its own";
    EXPECT_EQ(got[1].line, limit);
    EXPECT_EQ(got[2].read, LineRead::too_long);
    EXPECT_EQ(got[2].line, limit);
    EXPECT_EQ(got[3].read, LineRead::too_long) << "the rest of a long line is no line of its own";
    EXPECT_EQ(got[4].line, std::string("a\0b", 3));
    EXPECT_EQ(got[5].line, "last\r") << "a CR without LF stays, as read_line keeps it";
}

}  // namespace
}  // namespace tesk
