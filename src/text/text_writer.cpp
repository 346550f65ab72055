/*
 * Prints the stored waypoints, proximity waypoints, tracks, icons and routes as native text, in
 * that order, after a short header. write_text_file sets the datum pair first, because the
 * positions are shifted to the selected datum as the records are decoded. The section writers
 * share one CurrentRecord: a record is decoded into it and has to be printed before the next
 * decode overwrites it. Attribute lines appear only where the values change, which relies on
 * writer_state being cleared at the start of an output.
 */
#include "text/text_writer.h"

#include <array>
#include <string>

#include "base/charset.h"
#include "base/run_state.h"
#include "base/run_steps.h"
#include "base/output.h"
#include "base/io.h"
#include "base/settings.h"
#include "store/route_parts.h"
#include "store/attributes.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "geo/datum.h"
#include "base/text_helpers.h"
#include "geo/utm.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "text/text_reader.h"

namespace tesk {

namespace {

constexpr double kStatuteMilesPerNm = 1.15078;
constexpr double kKilometresPerNm = 1.852;

// The last printed values of one kind of attribute line.
struct AttributeMemory {
    // Tells "nothing printed yet" from a printed line whose values were all zero; without it a
    // first record with six zeros would match the initial array and lose its attribute line.
    bool printed = false;
    std::array<int, 6> values{};
};

// Running length of a track segment or route, in nautical miles.
struct DistanceSum {
    double length = 0;
    long points = 0;
    double last_latitude = 0, last_longitude = 0;

    // The first point adds no length, as there is no earlier position to measure from, so three
    // points give two legs. The positions are the decoded ones, on the selected datum.
    void add_point(const CurrentRecord& current) {
        if (points > 0)
            length += great_circle_distance(last_latitude, last_longitude, current.latitude, current.longitude);
        last_latitude = current.latitude;
        last_longitude = current.longitude;
        ++points;
    }
};

// Icons and route points are printed as the waypoint kind, so they share its memory: an icon with
// the same attributes as the last waypoint gets no line of its own.
struct TextWriterState {
    AttributeMemory waypoint_attributes, track_attributes, proximity_attributes;
};

TextWriterState writer_state;

void put_line(Output& out, const std::string& line) {
    out.text(line);
    out.text("\n");
}

enum class AttributeKind { waypoint, track, proximity };

// Gathers the attributes of the kind into six slots, compares them with the last printed set and
// writes an option line only on a difference. Unused slots stay 0, so they never cause a
// difference. With omit_attribute_lines set, it returns before the memory is touched.
void print_attribute_line(CurrentRecord& current, Output& out, AttributeKind kind) {
    if (settings.omit_attribute_lines) return;
    const CurrentRecord& r = current;
    AttributeMemory* memory;
    std::array<int, 6> values{};
    switch (kind) {
        case AttributeKind::waypoint:
            memory = &writer_state.waypoint_attributes;
            values = {r.object_color, r.text_color, r.object_size, r.text_size, r.text_alignment, 0};
            break;
        case AttributeKind::track:
            memory = &writer_state.track_attributes;
            values = {r.track_line_color, r.track_line_width, r.track_line_style, 0, 0, 0};
            break;
        default:
            memory = &writer_state.proximity_attributes;
            values = {r.prox_outline, r.prox_fill, r.prox_line_color, r.prox_line_width, r.prox_fill_color,
                      r.prox_line_style};
            break;
    }
    // Only the latest set is kept: records with sets A, A, B, A print three lines, for the first
    // A, for B and for the last A.
    if (memory->printed && memory->values == values) return;
    memory->printed = true;
    memory->values = values;
    using W = AttributeWords;
    auto name = [](W words, int code) { return attribute_name(words, code); };
    std::string line;
    switch (kind) {
        case AttributeKind::waypoint:
            line = "! -w co" + name(W::colour, values[0]) + " -w ct" + name(W::colour, values[1]) + " -w so" +
                   name(W::size, values[2]) + " -w st" + name(W::size, values[3]) + " -w a" +
                   name(W::alignment, values[4]);
            break;
        case AttributeKind::track:
            line = "! -t c" + name(W::colour, values[0]) + " -t t" + name(W::width, values[1]) + " -t s" +
                   name(W::style, values[2]);
            break;
        default:
            line = "! -p l" + name(W::yes_no, values[0]) + " -p f" + name(W::yes_no, values[1]) + " -p c" +
                   name(W::colour, values[2]) + " -p t" + name(W::width, values[3]) + " -p a" +
                   name(W::colour, values[4]) + " -p s" + name(W::style, values[5]);
            break;
    }
    put_line(out, line);
}

// The data line of a waypoint, proximity waypoint or route point.
std::string waypoint_line(CurrentRecord& current, bool proximity) {
    const CurrentRecord& r = current;
    // The ident is cut here because the width in %-6s or %-15s only pads; a longer ident would
    // push the position out of its column.
    const std::string ident = r.ident.substr(0, output_prefix_length(r.ident, settings.short_idents ? 6 : 15));
    std::string line = format_text(settings.short_idents ? "%c  %-6s %s%s " : "%c  %-15s %s%s ", r.record_type,
                                   ident.c_str(), format_position(current),
                                   settings.zero_time ? kGarminEpochText : r.date_text.c_str());
    // Bit 1 of text_omit_bits drops the comment and bit 2 the symbol fields, so 3 drops both.
    // Proximity waypoints ignore the bits and keep all their fields. Symbol 18, display 1 and
    // sa6_value 0 come out as ";   18;1;0".
    if (proximity || !(settings.text_omit_bits & 1)) line += format_text("%-20s", r.comment.c_str());
    if (proximity || !(settings.text_omit_bits & 2))
        line += format_text(";%5d;%d;%d", r.symbol, r.display, r.sa6_value);
    if (proximity) line += format_text(";%-7.1f", static_cast<double>(r.proximity_distance));
    // Removes the padding of whichever field came last: with only the symbol fields omitted, the
    // comment "Camp", padded to 20 columns, ends at its "p" again.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// The c lines after a data line: place details, and the route-waypoint
// identifiers of records whose ident begins with SPW.
void print_continuation_lines(CurrentRecord& current, Output& out, bool route_point) {
    const CurrentRecord& r = current;
    // Only these four formats get a c4 line. The format number itself is repeated as the last
    // field of that line.
    const int format = r.format_number;
    if (format == 151 || format == 152 || format == 154 || format == 155)
        put_line(out, format_text("c4 %s;%s;%s;%s;%d;%d;", r.facility.c_str(), r.city.c_str(), r.state.c_str(),
                                  r.country_code.c_str(), r.waypoint_class, r.format_number));
    // Without spw_flag none of c1, c2 and c3 is written. With it, a waypoint gets c1 alone, and a
    // route point gets all three.
    if (!r.spw_flag) return;
    put_line(out, "c1 " + r.spw_ident);
    if (!route_point) return;
    put_line(out, "c2 " + r.spw_link);
    // Two-digit upper-case hex, the class first and then each subclass byte: class 128 followed by
    // a byte 10 starts "c3 80 0A". The form matters, as the reader ends the run on a malformed c3
    // line.
    std::string c3 = format_text("c3 %02X", r.waypoint_class);
    for (uint8_t b : r.subclass) c3 += format_text(" %02X", b);
    put_line(out, c3);
}

void print_distance(Output& out, const char* label, double nm) {
    put_line(out, format_text(" %s: %8.4lf nm, %8.4lf sm, %8.4lf km", label, nm, nm * kStatuteMilesPerNm,
                              nm * kKilometresPerNm));
}

void write_waypoints(CurrentRecord& current, Stores& stores, Output& out) {
    // Record numbers start at 1, so the loop includes the count itself.
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(current, stores, i, DecodeKind::waypoint, DecodeShift::to_selected_datum);
        print_attribute_line(current, out, AttributeKind::waypoint);
        put_line(out, waypoint_line(current, false));
        print_continuation_lines(current, out, false);
    }
    for (long i = 1; i <= stores.proximity_count(); ++i) {
        decode_record(current, stores, i, DecodeKind::proximity, DecodeShift::to_selected_datum);
        print_attribute_line(current, out, AttributeKind::proximity);
        // No c lines: a proximity record stores no place texts or route
        // idents (they would be those of the record decoded before it), and
        // the reader takes c lines only after W lines.
        put_line(out, waypoint_line(current, true));
    }
}

void write_tracks(CurrentRecord& current, Stores& stores, Output& out) {
    // Leaves before the rewind below when there is no track point to decode.
    if (stores.track_count == 0) return;
    // Points of the temp file are decoded in order from its start.
    if (stores.tracks_in_file()) rewind_track_temp_file(stores);
    const bool sum = settings.sum_distances;
    DistanceSum segment;
    double total = 0;
    // Ends a segment: Dist only when it has at least two points, DSum with the running total in
    // either case. Segments of 2 nm, 3 nm and a single point give Dist 2 and DSum 2, Dist 3 and
    // DSum 5, then DSum 5 alone. The fresh DistanceSum keeps the gap between two segments from
    // being measured as a leg.
    auto close_segment = [&] {
        total += segment.length;
        if (segment.points > 1) print_distance(out, "Dist", segment.length);
        print_distance(out, "DSum", total);
        segment = DistanceSum{};
    };
    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(current, stores, i, true);
        print_attribute_line(current, out, AttributeKind::track);
        if (current.segment_start) {
            // The distances have to come before the start line, so that they stand under the
            // segment they measure. At the very first point no segment is open, and nothing is
            // printed.
            if (sum && segment.points > 0) close_segment();
            put_line(out, kNewTrackStartLine);
        }
        put_line(out,
                 format_text("%c  %s%s", current.record_type, format_position(current), current.date_text.c_str()));
        if (sum) segment.add_point(current);
    }
    // No start line follows the last segment, so it is closed here.
    if (sum && segment.points > 0) close_segment();
}

void write_icons(CurrentRecord& current, Stores& stores, Output& out) {
    for (long i = 1; i <= stores.icon_count(); ++i) {
        decode_icon(current, stores, i, true);
        print_attribute_line(current, out, AttributeKind::waypoint);
        put_line(out, format_text("%c  %s;%5d;", current.record_type, format_position(current), current.symbol));
    }
}

void write_routes(CurrentRecord& current, Stores& stores, Output& out) {
    const bool sum = settings.sum_distances;
    // Runs on over all the routes, so the DSum after a route includes the routes before it.
    double total = 0;
    // A text file holds routes 0 to 99 of 99 points, as its reader takes them.
    const std::string where = &out == &Output::console() ? std::string("the console") : run.current_output_name;
    for (const StoredRoute& route :
         routes_within(stores, RouteLimits{kRoutePointSlots, kRouteNumbers - 1, 0}, where)) {
        DistanceSum length;
        for (long i = 1; i <= route.slots(); ++i) {
            const std::string& record = route.point(i);
            // Route slots may be empty; they are skipped and the remaining points keep their
            // order.
            if (record.empty()) continue;
            if (i == 1)
                decode_record(current, stores, 0, DecodeKind::first_route_point, DecodeShift::to_selected_datum,
                              &record);
            else
                decode_record(current, stores, 0, DecodeKind::route_point, DecodeShift::to_selected_datum, &record);
            // The count of printed points also tells whether the R line is out. If slot 1 is
            // empty, the first filled slot writes the header, with the name cleared so that one
            // left by an earlier decode is not taken for this route's.
            if (length.points == 0) {
                // Only a first point carries the route name.
                if (i != 1) current.route_name.clear();
                std::string name = current.route_name;
                // A line break inside the name would split the R line in two. The change is made
                // on a copy, and the current record keeps its name.
                strip_newlines(name);
                put_line(out, format_text("R  %02d %s", route.number, name.c_str()));
            }
            print_attribute_line(current, out, AttributeKind::waypoint);
            put_line(out, waypoint_line(current, false));
            print_continuation_lines(current, out, true);
            // Called even when no distances are wanted, because the R line above and the E line
            // below depend on the point count.
            length.add_point(current);
        }
        // A route whose slots are all empty has had no R line, so it gets no E line and no
        // distances either.
        if (length.points == 0) continue;
        put_line(out, format_text("E  %02d", route.number));
        if (sum) {
            total += length.length;
            if (length.points > 1) print_distance(out, "Dist", length.length);
            print_distance(out, "DSum", total);
        }
    }
}

}  // namespace

void write_text_file(CurrentRecord& current, Stores& stores, Output& out) {
    writer_state = TextWriterState{};
    // Stored positions are WGS-84 and are written on the selected datum, also
    // when the last input named a datum of its own (the console text follows
    // the reading without a dispatch that would reset the pair).
    const std::string selected = datum_pair.selected.name;
    // The name is passed as a copy taken beforehand, since this call sets the very pair it was
    // read from.
    set_datum_pair("WGS-84", selected);
    const bool any_data = stores.waypoint_count() > 0 || stores.proximity_count() > 0 || stores.track_count > 0 ||
                          stores.icon_count() > 0 || stores.routes.has_points();
    // With nothing stored, no header is written and the output stays empty, as routes without
    // points print nothing either. A store holding only routes still gets the header.
    if (any_data) {
        out.text("#");
        out.text(now_date_text(current));
        put_line(out, " GMT");
        // The datum and the coordinate mode go ahead of the records, whose positions are written
        // in them.
        out.text("D ");
        put_line(out, datum_pair.selected.name);
        put_line(out, settings.utm_output ? "M UTM" : "M DMM");
        write_waypoints(current, stores, out);
        write_tracks(current, stores, out);
        write_icons(current, stores, out);
    }
    write_routes(current, stores, out);
}

void write_text_output(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    // When the output cannot be opened, the stores are left undecoded and nothing is written.
    if (!open_output(out)) return;
    write_text_file(current, stores, out);
    out.close();
}

// write_text_file clears the same memory for itself; this is the entry for the reset step below.
void reset_text_writer_state() { writer_state = TextWriterState{}; }

namespace {
const RunResetStep reset_at_start{&reset_text_writer_state};
}  // namespace

}  // namespace tesk
