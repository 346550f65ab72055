// One fuzz input through the program's conversion, shared by the fuzz targets
// and the replay of found inputs in the unit tests.
#pragma once

#include <string>

#include "base/messages.h"
#include "app/run.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "store/session.h"
#include "tests/support/test_session.h"
#include "text/text_reader.h"

namespace tesk {

namespace fuzz_detail {

struct RunEnded {
    int code;
};

[[noreturn]] inline void unwind_instead_of_exit(int code) { throw RunEnded{code}; }

inline bool has_extension(const std::string& name, const char* extension) {
    const std::string dot = std::string(".") + extension;
    if (name.size() < dot.size()) return false;
    for (std::size_t i = 0; i < dot.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(name[name.size() - dot.size() + i])) !=
            std::toupper(static_cast<unsigned char>(dot[i])))
            return false;
    return true;
}

}  // namespace fuzz_detail

// Converts the file name (in the current directory) into out.txt as
// "tesk -i name -o out.txt" would, from a fresh run state. Native text is
// recognised by content, so a .txt input goes to the native text reader
// whatever its first character. A fatal message unwinds instead of ending the
// process; that is a clean outcome. Returns the exit code the run ended with.
inline int convert_one_input(const std::string& name) {
    reset_run_state();
    set_terminate_hook(fuzz_detail::unwind_instead_of_exit);
    int code = 0;
    try {
        run.input_list = {name};
        run.output_list = {"out.txt"};
        settings.output_count = 1;
        Session session{current, stores};
        convert_store(session, fuzz_detail::has_extension(name, "TXT") ? read_text_file : nullptr);
    } catch (const fuzz_detail::RunEnded& ended) {
        code = ended.code;
    }
    reset_run_state();
    return code;
}

}  // namespace tesk
