// libFuzzer target: the datum file "tkdatums.txt". Each input becomes the file
// in a scratch directory (the current directory, searched first); names are
// then looked up in it, including one that the input itself may define.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "base/messages.h"
#include "app/run.h"
#include "geo/datum.h"
#include "store/record.h"
#include "tests/support/test_session.h"

namespace {

struct RunEnded {
    int code;
};

[[noreturn]] void unwind_instead_of_exit(int code) { throw RunEnded{code}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("tesk_fuzz_datum_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        tesk::set_terminate_hook(unwind_instead_of_exit);
        return true;
    }();
    (void)ready;

    if (std::FILE* f = std::fopen("tkdatums.txt", "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    tesk::close_datum_file();
    tesk::reset_run_state();
    try {
        // The first word of the input is a name it may define.
        std::string first(reinterpret_cast<const char*>(data), size < 40 ? size : 40);
        first = first.substr(0, first.find_first_of(", \r\n"));
        for (const std::string& name : {first, std::string("NAD27_CONUS"), std::string("no such datum")}) {
            tesk::set_datum_pair(name, "WGS-84");
            tesk::current.latitude = 45.0;
            tesk::current.longitude = -100.0;
            tesk::shift_position(tesk::current, tesk::datum_pair.input.name);
        }
    } catch (const RunEnded&) {
    }
    tesk::close_datum_file();
    return 0;
}
