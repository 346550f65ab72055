// Reader of Street Atlas map files: symbols, texts and notes become waypoints
// (or icons, or route points), lines and areas tracks, circles proximity
// waypoints, and the route section of .SA4 to .SA6 files route 0.
#pragma once

#include <string>
#include <string_view>

#include "streetatlas/sa_format.h"
#include "store/session.h"

namespace tesk {

class ByteReader;

// Reads and checks the header and keeps it as the header template for the
// writer. Returns the item count, or -1 (with a message) when the file is not
// a Street Atlas file.
long read_sa3_header(ByteReader& in, const std::string& path);
// Reads the counted items and, for .SA4 to .SA6, the route section.
void read_sa_items(ByteReader& in, long count, SaKind kind, const std::string& path);
// Sets ident and comment (and, as asked, symbol, display and route_name) of
// the current record from a label "ident;comment;symbol;display;route name".
void split_sa_label(std::string_view text, bool with_route_name, bool with_symbol, bool display_default);

// The readers of the dispatch for .SA3, .SA4, .SA5 and .SA6 inputs: the
// whole file, items and (but for .SA3) the route section.
void read_sa3_file(Session& session);
void read_sa4_file(Session& session);
void read_sa5_file(Session& session);
void read_sa6_file(Session& session);

}  // namespace tesk
