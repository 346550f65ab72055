// Whole runs of the program around its files: interrupted runs leave every
// file as it was and no temporary file behind, runs side by side keep their
// tracks apart, and a pipe reads like the file it carries.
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

#include "support/scratch_dir.h"
#include "support/tesk_process.h"

namespace tesk {
namespace {

namespace fs = std::filesystem;

// An OziExplorer track of n points with a time each; seed moves the points.
std::string ozi_track(int n, int seed = 0) {
    std::string text =
        "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n"
        "0,2,255,Walk,0,0,2,8421376\r\n" +
        std::to_string(n) + "\r\n";
    char line[96];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "  %.6f,%.6f,%d, 120.0,%.7f,,\r\n", 47.0 + seed + (i % 90000) * 1e-5,
                      -122.0 + (i / 90000) * 1e-3, i % 5000 == 0 ? 1 : 0, 36592.5 + i / 86400.0);
        text += line;
    }
    return text;
}

// Every descriptor of process pid that points into directory dir.
bool has_file_open_in(pid_t pid, const fs::path& dir) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(fd.path(), error);
        if (!error && target.string().rfind(dir.string() + "/", 0) == 0) return true;
    }
    return false;
}

bool has_hidden_file(const ScratchDir& dir) {
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().front() == '.') return true;
    return false;
}

// Opens a FIFO's writing end once a reader has opened it (within 10 s), so
// that a program that never reads cannot make the test wait for ever.
int open_fifo_for_writing(const std::string& path) {
    for (int i = 0; i < 10000; ++i) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    return -1;
}

class RunFilesTest : public ::testing::Test {
protected:
    ScratchDir work{"run"};
    ScratchDir logs{"run_logs"};
    ScratchDir tmp{"run_tmp"};
    // Temporary files of the runs go to tmp, so that the test sees them all.
    TeskProcess::Options options(int stdin_fd = -1) const {
        TeskProcess::Options o;
        o.env = {"TMPDIR=" + tmp.path().string()};
        o.stdin_fd = stdin_fd;
        return o;
    }
    std::string log(const std::string& name) const { return logs.file(name); }
};

// Ctrl-C while the program rewrites its own input: the input stays whole and
// the half-written replacement is removed.
TEST_F(RunFilesTest, InterruptedInPlaceConversionLeavesTheInput) {
    const std::string track = ozi_track(400000);
    work.write("track.plt", track);
    TeskProcess run({"-f", "0", "-i", "track.plt", "-o", "track.plt"}, work.path(), log("inplace"), options());
    ASSERT_TRUE(run.wait_until([&] { return has_hidden_file(work); })) << "no replacement file seen";
    run.send(SIGINT);
    const TeskResult result = run.finish();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("\nCatcher abort: Break or CNTL-C pressed\n"), std::string::npos);
    EXPECT_EQ(work.listing(), "track.plt\n");
    EXPECT_TRUE(work.read("track.plt") == track) << "the input was changed";
    EXPECT_EQ(tmp.listing(), "");
}

// The same conversion left alone replaces the file only at its end.
TEST_F(RunFilesTest, SameFileAsInputAndOutput) {
    work.write("track.plt", ozi_track(1000));
    const TeskResult copy = run_tesk({"-i", "track.plt", "-o", "copy.plt"}, work.path(), log("copy"));
    const TeskResult in_place = run_tesk({"-i", "track.plt", "-o", "track.plt"}, work.path(), log("inplace"));
    EXPECT_EQ(copy.exit_code, 0);
    EXPECT_EQ(in_place.exit_code, 0);
    EXPECT_EQ(work.read("track.plt"), work.read("copy.plt"));
    EXPECT_EQ(work.listing(), "copy.plt\ntrack.plt\n");
}

// Every termination signal during a long -f 0 conversion ends the run with
// exit code 1 and its reason, and leaves neither the track temp file nor an
// output behind.
TEST_F(RunFilesTest, SignalsEndTheRunAndRemoveTemporaryFiles) {
    work.write("track.plt", ozi_track(400000));
    const struct {
        int sig;
        const char* reason;
    } cases[] = {
        {SIGINT, "Break or CNTL-C pressed"},
        {SIGTERM, "Termination signal received"},
        {SIGHUP, "Unknown reason"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        TeskProcess run({"-f", "0", "-i", "track.plt", "-o", "out.txt"}, work.path(), log("signal"), options());
        // The track temp file is open (under no name) from the option scan on.
        ASSERT_TRUE(run.wait_until([&] { return has_file_open_in(run.pid(), tmp.path()); }));
        run.send(c.sig);
        const TeskResult result = run.finish();
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.out.find(std::string("\nCatcher abort: ") + c.reason + "\n"), std::string::npos)
            << result.out;
        EXPECT_EQ(tmp.listing(), "");
        EXPECT_EQ(work.listing(), "track.plt\n");
    }
}

// Two -f 0 runs at once in one directory each write their own track.
TEST_F(RunFilesTest, TwoTrackTempFileRunsAtOnceKeepTheirTracksApart) {
    work.write("a.plt", ozi_track(150000, 0));
    work.write("b.plt", ozi_track(150000, 3));
    const TeskResult alone_a =
        run_tesk({"-f", "0", "-i", "a.plt", "-o", "alone_a.txt"}, work.path(), log("alone_a"), options());
    const TeskResult alone_b =
        run_tesk({"-f", "0", "-i", "b.plt", "-o", "alone_b.txt"}, work.path(), log("alone_b"), options());
    ASSERT_EQ(alone_a.exit_code, 0);
    ASSERT_EQ(alone_b.exit_code, 0);

    TeskProcess a({"-f", "0", "-i", "a.plt", "-o", "a.txt"}, work.path(), log("a"), options());
    TeskProcess b({"-f", "0", "-i", "b.plt", "-o", "b.txt"}, work.path(), log("b"), options());
    EXPECT_EQ(a.finish().exit_code, 0);
    EXPECT_EQ(b.finish().exit_code, 0);
    EXPECT_TRUE(work.read("a.txt") == work.read("alone_a.txt"));
    EXPECT_TRUE(work.read("b.txt") == work.read("alone_b.txt"));
    EXPECT_EQ(tmp.listing(), "");
}

// An output that cannot be written completely keeps the old file, the other
// outputs are still written and the run ends with exit code 11.
TEST_F(RunFilesTest, OutputThatFailsKeepsTheOldFileAndTheOthersAreWritten) {
    work.write("track.plt", ozi_track(20000));
    work.write("big.txt", "old big\r\n");
    TeskProcess::Options limited = options();
    limited.in_child = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    const TeskResult result = run_tesk({"-i", "track.plt", "-o", "big.txt", "-o", "small.wpt"}, work.path(),
                                       log("limit"), limited);
    EXPECT_EQ(result.exit_code, 11);
    EXPECT_EQ(result.err, "Error writing output file 'big.txt'\n");
    EXPECT_EQ(work.read("big.txt"), "old big\r\n");
    EXPECT_EQ(work.listing(), "big.txt\nsmall.wpt\ntrack.plt\n");
}

// A pipe, standard input and a FIFO read exactly like the file they carry;
// the file is big enough that a lost read-ahead would show.
TEST_F(RunFilesTest, PipeInputsReadLikeTheFile) {
    std::string waypoints =
        "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nmagellan\r\n";
    for (int i = 1; i <= 400; ++i)
        waypoints += std::to_string(i) + ",WP" + std::to_string(i) + ", 47." + std::to_string(100000 + i) +
                     ",-122." + std::to_string(200000 + i) + ",36592.5000000,0,1,3,0,65535,Point " +
                     std::to_string(i) + ",0,0,0,-777,6,0,17\r\n";
    const std::string track = ozi_track(5000);
    const struct {
        const char* what;
        const char* file;
        const std::string* content;
    } inputs[] = {{"waypoints", "in.wpt", &waypoints}, {"track", "in.plt", &track}};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.what);
        work.write(input.file, *input.content);
        ASSERT_EQ(run_tesk({"-i", input.file, "-o", "from_file.txt"}, work.path(), log("file")).exit_code, 0);
        const std::string expected = work.read("from_file.txt");
        ASSERT_GT(expected.size(), 20000u);

        // name: the input word; fifo: write into a FIFO of that name instead of stdin.
        const struct {
            const char* name;
            bool fifo;
        } ways[] = {{"-", false}, {"/dev/stdin", false}, {"named.wpt", true}};
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            std::string name = way.name;
            if (way.fifo) {
                name = std::string("fifo") + (input.file + 2);
                ASSERT_EQ(::mkfifo((work.file(name)).c_str(), 0600), 0);
            }
            int pipe_fds[2] = {-1, -1};
            if (!way.fifo) {
                ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
            }
            TeskProcess run({"-i", name, "-o", "from_pipe.txt"}, work.path(), log("pipe"), options(pipe_fds[0]));
            if (!way.fifo) ::close(pipe_fds[0]);
            const int writer = way.fifo ? open_fifo_for_writing(work.file(name)) : pipe_fds[1];
            ASSERT_GE(writer, 0) << "the program never opened the FIFO";
            // Small pieces, so that the program sees the input arrive in parts.
            for (std::size_t at = 0; at < input.content->size(); at += 1000) {
                const std::size_t n = std::min<std::size_t>(1000, input.content->size() - at);
                ASSERT_EQ(::write(writer, input.content->data() + at, n), static_cast<ssize_t>(n));
            }
            ::close(writer);
            const TeskResult result = run.finish();
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(work.read("from_pipe.txt") == expected) << "differs from the file's output";
            if (way.fifo) fs::remove(work.file(name));
            EXPECT_EQ(tmp.listing(), "");
        }
    }
}

}  // namespace
}  // namespace tesk
