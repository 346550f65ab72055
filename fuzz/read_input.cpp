// libFuzzer target: one input file of the format named by TESK_FUZZ_EXTENSION
// (".TXT", ".SA4", ...) goes through the program's own conversion: read into
// the store, the store cleaned and written as native text, so decoding is
// exercised on whatever the reader stored.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "fuzz/convert_one_input.h"

#ifndef TESK_FUZZ_EXTENSION
#error "TESK_FUZZ_EXTENSION must name the format's extension"
#endif

namespace {

void enter_scratch_directory() {
    const auto dir = std::filesystem::temp_directory_path() / ("tesk_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        enter_scratch_directory();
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
    tesk::convert_one_input(name);
    return 0;
}
