#include "lowrance/lowrance_commands.h"

#include <cstdio>

#include "lowrance/lowr_answers.h"
#include "lowrance/lowr_downloads.h"
#include "lowrance/lowr_ident.h"
#include "lowrance/lowr_link.h"

namespace tesk {

void lowrance_read_function(LowranceFunction function, long first_number, long second_number,
                            const std::string& word) {
    lowr_open_device();
    switch (function) {
        case LowranceFunction::plot_trail_1: lowr_download_trail(1); break;
        case LowranceFunction::plot_trail_2: lowr_download_trail(2); break;
        case LowranceFunction::waypoints: lowr_download_waypoints(first_number, second_number); break;
        case LowranceFunction::routes: lowr_download_routes(); break;
        case LowranceFunction::icons: lowr_download_icons(); break;
        case LowranceFunction::identity: print_lowr_id(); break;
        case LowranceFunction::none: std::fprintf(stderr, "Unknown Lowrance read function: %s\n", word.c_str()); break;
    }
}

// lowrance_upload and lowrance_screen_capture: lowrance_upload.cpp and
// lowrance_screen.cpp.

void reset_lowrance() {
    reset_lowr_link();
    reset_lowr_state();
}

}  // namespace tesk
