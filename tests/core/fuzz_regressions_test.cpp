// Inputs that fuzzing found faults with, replayed through the input dispatch and
// the native text writer as the fuzz targets run them. The sanitizer build of
// this suite is what catches a fault coming back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/dispatch.h"
#include "core/io.h"
#include "core/messages.h"
#include "core/run.h"
#include "core/run_state.h"
#include "store/cleaning.h"
#include "store/stores.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

namespace tesk {
namespace {

struct RunEnded {
    int code;
};

[[noreturn]] void unwind_instead_of_exit(int code) { throw RunEnded{code}; }

TEST(FuzzRegressions, EveryFoundInputReadsAndWritesCleanly) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(TESK_TEST_DATA) / "fuzz_regressions";
    const fs::path work = fs::temp_directory_path() / ("tesk_fuzz_regressions_" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path old = fs::current_path();
    fs::current_path(work);
    set_terminate_hook(unwind_instead_of_exit);
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // The name's extension names the reader: "txt-what-it-was.txt".
        const std::string name = "input" + entry.path().extension().string();
        fs::copy_file(entry.path(), work / name, fs::copy_options::overwrite_existing);
        reset_run_state();
        try {
            run.input_list = {name};
            if (entry.path().extension() == ".txt") {
                // Native text is recognised by content; read it whatever its first character.
                run.input_path = name;
                run.input_file = std::fopen(name.c_str(), "rb");
                read_text_file();
            } else {
                dispatch_input(1);
            }
            if (stores.waypoint_count() > 1) sort_and_dedupe(stores.waypoints);
            clean_proximity();
            prune_route_waypoints();
            Output out;
            if (out.open("/dev/null")) {
                write_text_file(out);
                out.close();
            }
        } catch (const RunEnded&) {
        }
        ++replayed;
    }
    set_terminate_hook(nullptr);
    reset_run_state();
    fs::current_path(old);
    fs::remove_all(work);
    EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace tesk
