// Inputs that fuzzing found faults with, replayed through the same conversion
// the fuzz targets run. The sanitizer build of this suite is what catches a
// fault coming back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "fuzz/convert_one_input.h"

namespace tesk {
namespace {

TEST(FuzzRegressions, EveryFoundInputReadsAndWritesCleanly) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(TESK_TEST_DATA) / "fuzz_regressions";
    const fs::path work = fs::temp_directory_path() / ("tesk_fuzz_regressions_" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path old = fs::current_path();
    fs::current_path(work);
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // The name's extension names the reader: "txt-what-it-was.txt".
        const std::string name = "input" + entry.path().extension().string();
        fs::copy_file(entry.path(), work / name, fs::copy_options::overwrite_existing);
        convert_one_input(name);
        ++replayed;
    }
    fs::current_path(old);
    fs::remove_all(work);
    EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace tesk
