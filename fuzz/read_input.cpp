// libFuzzer target: one input file of the format named by TESK_FUZZ_EXTENSION
// (".TXT", ".SA4", ...) goes through the input dispatch into the store, and the
// store is then cleaned and written as native text, so decoding is exercised
// on whatever the reader stored.
#include <cstdint>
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

#ifndef TESK_FUZZ_EXTENSION
#error "TESK_FUZZ_EXTENSION must name the format's extension"
#endif

namespace {

struct RunEnded {
    int code;
};

[[noreturn]] void unwind_instead_of_exit(int code) { throw RunEnded{code}; }

void enter_scratch_directory() {
    const auto dir = std::filesystem::temp_directory_path() / ("tesk_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        enter_scratch_directory();
        tesk::set_terminate_hook(unwind_instead_of_exit);
        return true;
    }();
    (void)ready;

    const std::string name = std::string("input") + TESK_FUZZ_EXTENSION;
    if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }

    tesk::reset_run_state();
    try {
        tesk::run.input_list = {name};
        if (std::string(TESK_FUZZ_EXTENSION) == ".TXT") {
            // Native text is recognised by content; read it whatever its first character.
            tesk::run.input_path = name;
            tesk::run.input_file = std::fopen(name.c_str(), "rb");
            tesk::read_text_file();
        } else {
            tesk::dispatch_input(1);
        }
        if (tesk::stores.waypoint_count() > 1) tesk::sort_and_dedupe(tesk::stores.waypoints);
        if (tesk::stores.proximity_count() > 1) tesk::sort_and_dedupe(tesk::stores.proximities);
        tesk::clean_proximity();
        tesk::prune_route_waypoints();
        tesk::Output out;
        if (out.open("/dev/null")) {
            tesk::write_text_file(out);
            out.close();
        }
    } catch (const RunEnded&) {
        // The reader ended the run (a fatal message); that is a clean outcome.
    }
    tesk::reset_run_state();
    return 0;
}
