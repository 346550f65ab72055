// Inputs that fuzzing found faults with, replayed through the same conversion
// the fuzz targets run. Each saved finding has its result beside it in
// fuzz_regressions/results: <finding>.exit holds the exit code the run ends
// with, <finding>.out the out.txt it writes (no such file: it writes none).
// The sanitizer build of this suite is what catches a fault coming back; the
// results catch a finding that stops failing cleanly in the same way.
//
// TESK_FUZZ_REWRITE=1 in the environment writes the results of every finding
// from what its run did, for a new finding or review with git diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "fuzz/convert_one_input.h"

namespace tesk {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(FuzzRegressions, EveryFoundInputEndsAsItsResultSays) {
    const fs::path dir = fs::path(TESK_TEST_DATA) / "fuzz_regressions";
    const fs::path results = dir / "results";
    const fs::path work = fs::temp_directory_path() / ("tesk_fuzz_regressions_" + std::to_string(::getpid()));
    const bool rewrite = std::getenv("TESK_FUZZ_REWRITE") != nullptr;
    // The console text's date line is taken from this time.
    setenv("TESK_NOW", "946728000", 1);
    fs::create_directories(work);
    const fs::path old = fs::current_path();
    fs::current_path(work);
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const std::string finding = entry.path().filename().string();
        SCOPED_TRACE(finding);
        // The name's extension names the reader: "txt-what-it-was.txt".
        const std::string name = "input" + entry.path().extension().string();
        fs::remove(work / "out.txt");
        fs::copy_file(entry.path(), work / name, fs::copy_options::overwrite_existing);
        const int code = convert_one_input(name);
        const bool wrote = fs::exists(work / "out.txt");
        const std::string out = wrote ? read_file(work / "out.txt") : std::string();
        ++replayed;

        const fs::path exit_file = results / (finding + ".exit");
        const fs::path out_file = results / (finding + ".out");
        if (rewrite) {
            fs::create_directories(results);
            write_file(exit_file, std::to_string(code) + "\n");
            if (wrote)
                write_file(out_file, out);
            else
                fs::remove(out_file);
            continue;
        }
        ASSERT_TRUE(fs::exists(exit_file)) << "no result saved for this finding";
        EXPECT_EQ(std::to_string(code) + "\n", read_file(exit_file));
        EXPECT_EQ(wrote, fs::exists(out_file));
        if (wrote && fs::exists(out_file)) {
            EXPECT_EQ(out, read_file(out_file));
        }
    }
    fs::current_path(old);
    fs::remove_all(work);
    unsetenv("TESK_NOW");
    EXPECT_GT(replayed, 0);
    // A result whose finding is gone is a finding lost.
    if (fs::exists(results)) {
        for (const auto& entry : fs::directory_iterator(results)) {
            const fs::path finding = dir / entry.path().stem();
            EXPECT_TRUE(fs::exists(finding)) << entry.path().filename() << " has no finding";
        }
    }
}

}  // namespace
}  // namespace tesk
