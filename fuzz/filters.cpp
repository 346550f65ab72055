// libFuzzer target: the filters on whatever a native text file holds. The
// first line names the filters ("simplify=3 within=1,2,3km reverse"), the
// rest is the file; arguments the options refuse are skipped, the others run
// in order between reading and the cleaning, and the store is written.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include <unistd.h>

#include "fuzz/convert_one_input.h"
#include "filters/filters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("tesk_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        return true;
    }();
    (void)ready;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = bytes.find('\n');
    const std::string filters = bytes.substr(0, newline);
    if (std::FILE* f = std::fopen("input.txt", "wb")) {
        if (newline != std::string::npos) std::fwrite(bytes.data() + newline + 1, 1, size - newline - 1, f);
        std::fclose(f);
    } else {
        return 0;
    }
    using namespace tesk;
    reset_run_state();
    set_terminate_hook(fuzz_detail::unwind_instead_of_exit);
    try {
        std::istringstream words(filters);
        std::string word;
        while (words >> word) {
            const std::size_t equals = word.find('=');
            queue_filter(word.substr(0, equals), equals == std::string::npos ? "" : word.substr(equals + 1));
        }
        request_statistics();
        run.input_list = {"input.txt"};
        run.output_list = {"out.txt"};
        settings.output_count = 1;
        Session session{current, stores};
        convert_store(session, read_text_file);
    } catch (const fuzz_detail::RunEnded&) {
    }
    reset_run_state();
    return 0;
}
