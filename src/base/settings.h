// Process-wide settings chosen by the command line and by in-file option lines.
#pragma once

#include <string>

namespace tesk {

enum class SymbolFamily { lowrance, garmin };

// Value that marks a map centre coordinate not given with -c.
inline constexpr double kCentreNotSet = 1000.0;

struct Settings {
    // Output selection.
    int console_text_output = 0;   // non-zero: native text goes to the console
    int output_count = 0;          // -o and -a options seen

    // Native text writer.
    bool sum_distances = false;         // -d
    bool omit_attribute_lines = false;  // -e
    int text_omit_bits = 0;             // -j: 1 comment, 2 symbol numbers
    bool short_idents = false;          // -! : idents cut to 6 characters
    bool zero_time = false;             // -0 : every time is garmin time 0
    bool utm_output = false;            // -u

    // Store cleaning.
    bool keep_order = false;  // -s : no sort, no duplicate removal

    // Street Atlas output.
    bool sa_no_grid = false;       // -g
    bool sa_no_names = false;      // -n
    bool sa_cycle_colors = false;  // -k
    bool sa_date_labels = false;   // -8
    int map_magnitude = 0;         // -m (0: work it out)
    double map_centre_lat = kCentreNotSet;  // first -c
    double map_centre_lon = kCentreNotSet;  // later -c
    int centre_options_seen = 0;
    // The eight Street Atlas output switches (all on at start).
    bool sa_opt_w = true, sa_opt_p = true, sa_opt_t = true, sa_opt_r = true;
    bool sa_opt_r0 = true, sa_opt_r0w = true, sa_opt_r0l = true, sa_opt_rw = true;

    // Symbols.
    SymbolFamily symbol_family = SymbolFamily::lowrance;  // -x, -o g45.../lwr...
    bool ozi_12xl_icons = false;  // -1
    int default_garmin_symbol = 18;
    int default_sa_object = 46;
    int default_lowrance_icon = 0;
    int default_12xl_icon = 0;
    int sa_pair_garmin = -1;
    int sa_pair_object = -1;

    // Receivers.
    int port_index = 0;              // -2, -3, -4 give 1, 2, 3
    long baud_rate = 0;              // -6 (0: the receiver family's default)
    bool lowrance_capture = false;   // -7
    bool lowrance_inactive_slots = false;  // -l
    // --salvage: a damaged or unreadable input does not stop the run; what
    // was read is written, and the exit code still reports the input.
    bool salvage = false;

    // Traffic log (-z / -Z).
    std::string log_file_name;  // empty: no log
    bool log_decimal = false;   // name was preceded by '!'
};

extern Settings settings;

// Back to the defaults of a new run.

// The serial line speed of a receiver family: the -6 speed when one was
// given, else the family's default.
long port_speed(long family_default);

}  // namespace tesk
