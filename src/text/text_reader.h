// Reader of the native text format and the line bridge every file reader uses.
#pragma once

#include <string>
#include "store/session.h"

namespace tesk {

// The native line that starts a new track segment.
inline constexpr const char* kNewTrackStartLine = "N  New Track Start";

// Reads run.input_file to its end, storing every record through store_line.
void read_text_file(Session& session);
// Back to the start of a run: UTM lines detected again.
void reset_text_reader_state();
// Whether the position of a native line is still on the input datum: the
// native reader's lines are, and are converted to WGS-84; every other reader
// builds its lines from positions it has converted already.
enum class PositionShift { none, input_to_wgs84 };

// Stores one line of the native text syntax. False when the line was not
// stored because a field it converts is not a number of the expected form
// (or its position is out of range).
bool store_line(const std::string& line, PositionShift shift);
// Stores the track point of the line "T  <DMM latitude> <DMM longitude> date"
// (a valid position, on WGS-84) as store_line would, without building and
// parsing the line: the position takes the rounding of the DMM texts.
bool store_dmm_track_point(double latitude, double longitude, const std::string& date);
// Stores the waypoint of the line "W  %-15s <DMM latitude> <DMM longitude>
// date comment;symbol;display" (a valid position, on WGS-84) as store_line
// would, without building and parsing the line where its columns allow.
bool store_dmm_waypoint(double latitude, double longitude, std::string_view ident, const std::string& date,
                        std::string_view comment, int symbol, int display);

// Sets the current record's fields carried by one W, P, T, N, R, E or I line.
// Returns why the line holds no record (its position is not a number of the
// coordinate mode's form, a hemisphere letter is wrong, the position is out
// of range, an icon's symbol is not a number), or nullptr.
const char* parse_text_line(const std::string& line, PositionShift shift);
// An "R  nn name" line: starts route nn.
void parse_route_header(const std::string& line);
// A c1 to c4 continuation line (already trimmed). A malformed c3 line ends
// the run with exit code 9.
void parse_c_line(const std::string& line);
// An in-file option line "! -x ..." is handed whole to the hook the program's
// top installs, which applies its options; without a hook it is skipped.
using OptionLineHook = void (*)(const std::string& line);
void set_option_line_hook(OptionLineHook hook);
// Rewrites a line of the degree-sign layout (DD°MM.MMM positions, YY-MM-DD
// dates) as a native line, in place; lines of another layout are left alone.
void convert_degree_line(std::string& line);

}  // namespace tesk
