// Decoding of stored records back into the current record for the writers,
// and the route and track summaries the writers need before they start.
#pragma once

#include <string>

namespace tesk {

struct CurrentRecord;
struct Stores;

// What a stored record is decoded as.
enum class DecodeKind { waypoint, proximity, first_route_point, route_point };

// Whether a decoded position is converted from WGS-84 to the selected datum.
enum class DecodeShift { none, to_selected_datum };

// Waypoints and proximities read store index; route points read route_line
// (the route point's stored text). A record text given as route_line is
// decoded instead of the store's for every kind.
void decode_record(CurrentRecord& current, Stores& stores, long index, DecodeKind kind, DecodeShift shift,
                   const std::string* route_line = nullptr);
// Track point index (1-based) from memory, or the next line of the temp file.
void decode_track_point(CurrentRecord& current, Stores& stores, long long index, bool shift);
// Fills the current record from icon index (1-based); shift: convert the
// position from WGS-84 to the selected datum.
void decode_icon(CurrentRecord& current, Stores& stores, long index, bool shift);
// First character (T or N) of the last track record decoded.
char track_record_letter();
// Whether the last decode_track_point set the calendar fields from the date
// text it gave (a writer then need not read that text again).
bool track_point_date_read();
void count_route_points(Stores& stores);
void count_track_segments(Stores& stores);
// The name and comment of the record decoded last as the formats that hold
// them whole write them: the full name (else the ident) and the file's own
// comment in full ("" when the comment only repeats the description or the
// name), blanks around removed, in the output's character set.
std::string decoded_full_name(CurrentRecord& current);
std::string decoded_full_comment(CurrentRecord& current);
// A text of the extras in the output's character set.
std::string decoded_extra_text(const std::string& text);

// Forgets the record being decoded and the temp file line kept.
void reset_decode_state();

}  // namespace tesk
