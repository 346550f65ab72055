// The whole run inside one process: everything a run leaves behind in the
// process-wide structs is put back by reset_run_state, so a second identical
// run writes what the first wrote.
#include "app/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/messages.h"
#include "garmin/garmin_link.h"
#include "lowrance/lowrance_link.h"
#include "serial/link_state.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/test_session.h"

namespace tesk {
namespace {

namespace fs = std::filesystem;

struct RunEnded {
    int code;
};

[[noreturn]] void unwind_instead_of_exit(int code) { throw RunEnded{code}; }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What one run prints, exits with and leaves in the work directory.
struct RunResult {
    int exit_code = -1;
    std::string out, err;
    std::map<std::string, std::string> files;
};

RunResult run_once(const std::vector<std::string>& words, const fs::path& work) {
    reset_run_state();
    set_terminate_hook(unwind_instead_of_exit);
    RunResult result;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        run_program(words);
    } catch (const RunEnded& ended) {
        result.exit_code = ended.code;
    }
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    reset_run_state();
    for (const auto& entry : fs::directory_iterator(work))
        if (entry.is_regular_file()) result.files[entry.path().filename().string()] = read_file(entry.path());
    for (const char* name : {"first.sa4", "second.sa3", "back.trk", "back.plt", "grid.txt", "out.txt"})
        fs::remove(work / name);
    return result;
}

TEST(RunProgram, TwoRunsInOneProcessWriteTheSameTwice) {
    const fs::path cases = fs::path(TESK_TEST_DATA) / "cli" / "cases";
    const fs::path work = fs::temp_directory_path() / ("tesk_run_twice_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy_file(cases / "ozi_track_temp_file_to_three_outputs" / "in" / "walk.plt", work / "walk.plt");
    fs::copy_file(cases / "sa_two_outputs_number_items_on" / "in" / "places.txt", work / "places.txt");
    fs::copy_file(cases / "utm_file_reads_back" / "in" / "utm.txt", work / "utm.txt");
    const fs::path old = fs::current_path();
    fs::current_path(work);
    ::setenv("TESK_NOW", "946728000", 1);

    // A track through the temp file, Street Atlas item numbers and framing,
    // UTM detection of the text reader, a datum other than WGS-84 and the
    // console text: the state each of them keeps must not leak into the next run.
    const std::vector<std::vector<std::string>> runs = {
        {"tesk", "-f", "0", "-i", "walk.plt", "-i", "places.txt", "-o", "first.sa4", "-o", "second.sa3", "-o",
         "back.trk", "-o", "back.plt"},
        {"tesk", "-i", "utm.txt", "-i", "places.txt", "-y", "European_1950", "-u", "-o", "grid.txt"},
        {"tesk", "-i", "places.txt", "-i", "utm.txt"},
    };
    for (const auto& words : runs) {
        const RunResult first = run_once(words, work);
        const RunResult second = run_once(words, work);
        EXPECT_EQ(first.exit_code, 0) << words[4] << ": " << first.err;
        EXPECT_EQ(second.exit_code, first.exit_code);
        EXPECT_EQ(second.out, first.out);
        EXPECT_EQ(second.err, first.err);
        EXPECT_TRUE(first.files.size() > 3 || !first.out.empty()) << "the run wrote its outputs";
        EXPECT_EQ(second.files, first.files);
    }

    ::unsetenv("TESK_NOW");
    fs::current_path(old);
    fs::remove_all(work);
}

// Modules register their resets: state left behind in the modules of every
// layer is back to a fresh run's after reset_run_state.
TEST(RunProgram, ResetPutsTheRegisteredModulesBack) {
    reset_run_state();
    current.ident = "LEFT";
    stores.in_route = true;
    garmin_link.link_protocol = 2;
    garmin_link.identifying = false;
    lowr_link.resend_divisor = 3;
    link_state.receiver_identified = true;
    reset_run_state();
    EXPECT_TRUE(current.ident.empty());
    EXPECT_FALSE(stores.in_route);
    EXPECT_EQ(garmin_link.link_protocol, -1);
    EXPECT_TRUE(garmin_link.identifying);
    EXPECT_EQ(lowr_link.resend_divisor, 1);
    EXPECT_FALSE(link_state.receiver_identified);
}

}  // namespace
}  // namespace tesk
