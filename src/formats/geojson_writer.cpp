// The GeoJSON writer: one FeatureCollection, waypoints as Points, routes as
// LineStrings with their point names, tracks as MultiLineStrings (a line per
// segment) with their times beside the coordinates.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "base/io.h"
#include "base/run_state.h"
#include "base/text_helpers.h"
#include "formats/geojson.h"
#include "formats/point_records.h"
#include "formats/spill_queue.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "store/symbols.h"

namespace tesk {

namespace {

// A text with nothing to escape or mend (printable ASCII, no quote or
// backslash: every time and most names) goes out as it is.
bool plain_json_text(std::string_view text) {
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Quotes and backslashes need escaping, control characters and DEL need replacing, and
        // bytes from 128 up must go through the UTF-8 step, so a single such byte sends the whole
        // text down the slower path.
        if (u < 32 || u >= 127 || c == '"' || c == '\\') return false;
    }
    return true;
}

// Appends the text with its surrounding quotes, so callers add none; an empty text gives "".
void append_json_text(std::string& out, std::string_view text) {
    out += '"';
    if (plain_json_text(text)) {
        out += text;
        out += '"';
        return;
    }
    // The escaping runs on the characters as append_utf8_text hands them over. Control characters
    // become a space instead of an escape, so a tab between two words comes out as a plain space.
    append_utf8_text(out, text, [](std::string& o, char c) {
        switch (c) {
            case '"': o += "\\\""; break;
            case '\\': o += "\\\\"; break;
            default:
                if (static_cast<unsigned char>(c) < 32 || c == 127)
                    o += ' ';
                else
                    o += c;
                break;
        }
    });
    out += '"';
}

// , "key": "text" when the text is not empty.
void append_property(std::string& out, bool& first, const char* key, const std::string& text) {
    // An empty text leaves first as it was, so the next property still gets the right separator.
    if (text.empty()) return;
    if (!first) out += ", ";
    first = false;
    out += '"';
    out += key;
    out += "\": ";
    append_json_text(out, text);
}

// [lon, lat] or [lon, lat, ele] of the current record.
void append_position(CurrentRecord& current, std::string& out) {
    // Has to run before longitude and latitude are read below.
    apply_hemispheres(current);
    out += '[';
    append_degrees(out, current.longitude);
    out += ", ";
    append_degrees(out, current.latitude);
    // An unknown altitude is left out, since a 0 would read as sea level.
    if (current.altitude_known) {
        out += ", ";
        append_altitude(out, current.altitude);
    }
    out += ']';
}

// The current record's time as a JSON text, or null; time is room for its text.
void append_time_value(CurrentRecord& current, std::string& out, std::string& time) {
    // append_record_time adds to its string, and callers reuse the same one from point to point.
    time.clear();
    if (append_record_time(current, time))
        append_json_text(out, time);
    else
        out += "null";
}

// Gathers the output in piece and passes it on in large blocks. One writer serves waypoints,
// routes and tracks, so first_feature puts the commas right even when some of these stores are
// empty.
struct JsonWriter {
    Output& out;
    std::string piece;
    bool first_feature = true;

    void begin_feature() {
        piece += first_feature ? "\n" : ",\n";
        first_feature = false;
    }
    void flush_if_full() {
        // Tested between whole items, so piece may grow past 65536 bytes before it is emptied.
        if (piece.size() >= (1 << 16)) flush();
    }
    void flush() {
        out.text(piece);
        piece.clear();
    }
};

void write_waypoints(CurrentRecord& current, Stores& stores, JsonWriter& w) {
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(current, stores, i, DecodeKind::waypoint, DecodeShift::none);
        w.begin_feature();
        w.piece += "{\"type\": \"Feature\", \"properties\": {";
        bool first = true;
        const RecordExtras& extras = current.extras;
        append_property(w.piece, first, "name", decoded_full_name(current));
        append_property(w.piece, first, "cmt", decoded_full_comment(current));
        append_property(w.piece, first, "desc", extras.description);
        append_property(w.piece, first, "sym", std::string(gpx_symbol_of(current)));
        append_property(w.piece, first, "type", extras.type);
        std::string time;
        // A waypoint without a time gets no time property; the null of append_time_value is for
        // lists that must keep their places.
        if (append_record_time(current, time)) append_property(w.piece, first, "time", time);
        w.piece += "}, \"geometry\": {\"type\": \"Point\", \"coordinates\": ";
        append_position(current, w.piece);
        w.piece += "}}";
        w.flush_if_full();
    }
}

void write_routes(CurrentRecord& current, Stores& stores, JsonWriter& w) {
    for (const StoredRoute& points : stores.routes) {
        // The names and times are written ahead of the coordinates, so a route's lists are built
        // side by side in memory and joined once all its points are decoded.
        std::string coordinates, names, times, name, description, type, time_text;
        bool any = false;
        for (long slot = 1; slot <= points.slots(); ++slot) {
            // Empty slots are skipped, so the first point written may come from a later slot; that
            // is why any, not the slot number, decides the separator.
            if (points.point(slot).empty()) continue;
            decode_record(current, stores, 0, slot == 1 ? DecodeKind::first_route_point : DecodeKind::route_point,
                          DecodeShift::none,
                          &points.point(slot));
            // Only the point in slot 1 carries the route name.
            if (slot == 1) {
                const RecordExtras& extras = current.extras;
                name = extras.group_name.empty() ? trimmed(current.route_name) : extras.group_name;
                description = extras.group_description;
                type = extras.group_type;
            }
            // Each point adds one entry to all three lists, which keeps them matched by index: if
            // the second of two points has no time, times ends in ", null".
            const char* separator = any ? ", " : "";
            coordinates += separator;
            append_position(current, coordinates);
            names += separator;
            append_json_text(names, decoded_full_name(current));
            times += separator;
            append_time_value(current, times, time_text);
            any = true;
        }
        // Tested before begin_feature, so a route without points leaves no stray comma.
        if (!any) continue;
        w.begin_feature();
        w.piece += "{\"type\": \"Feature\", \"properties\": {\"_gpxType\": \"rte\"";
        // _gpxType already stands in the object, so even the first property added needs a comma.
        bool first = false;
        append_property(w.piece, first, "name", name);
        append_property(w.piece, first, "desc", description);
        append_property(w.piece, first, "type", type);
        w.piece += ", \"coordinateProperties\": {\"names\": [";
        w.piece += names;
        w.piece += "], \"times\": [";
        w.piece += times;
        w.piece += "]}}, \"geometry\": {\"type\": \"LineString\", \"coordinates\": [";
        w.piece += coordinates;
        w.piece += "]}}";
        w.flush_if_full();
    }
}

// Each track as a MultiLineString feature, a line per segment. Its
// positions go out as they are decoded; the times of the points wait in a
// queue (in a temporary file beyond a few hundred kilobytes) for the
// properties, which follow the geometry with the track's name.
void write_track(CurrentRecord& current, Stores& stores, JsonWriter& w) {
    if (stores.track_count == 0) return;
    // The loop below reads the points in order from the first one.
    if (stores.tracks_in_file()) rewind_track_temp_file(stores);
    SpillQueue times;
    std::string time, time_text, properties;
    bool in_segment = false, in_track = false;
    // Closes the open track, and does nothing when there is none, as at the first point. It uses
    // the saved properties because current may already hold the next track's first point.
    auto end_track = [&] {
        if (!in_track) return;
        w.piece += "]\n]}, \"properties\": {\"_gpxType\": \"trk\"";
        w.piece += properties;
        w.piece += ", \"coordinateProperties\": {\"times\": [";
        // drain writes straight to the output, past piece, so the text gathered so far must go out
        // first or the times would land ahead of it.
        w.flush();
        times.drain([&w](std::string_view piece) { w.out.text(piece); });
        w.piece += "]\n]}}}";
        // With in_segment cleared, the next track opens its list with "[" and not with "],".
        in_track = in_segment = false;
    };
    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(current, stores, i, false);
        const RecordExtras& extras = current.extras;
        // The test of in_track opens a feature even if the very first point is not marked as a new
        // track.
        if (extras.new_track || !in_track) {
            end_track();
            properties.clear();
            bool first = false;
            append_property(properties, first, "name", extras.group_name);
            append_property(properties, first, "desc", extras.group_description);
            append_property(properties, first, "type", extras.group_type);
            w.begin_feature();
            w.piece += "{\"type\": \"Feature\", \"geometry\": {\"type\": \"MultiLineString\", \"coordinates\": [";
            in_track = true;
        }
        // Coordinates and times get the same brackets and commas. With a segment starting at the
        // third point, both take the shape [a, b], [c].
        if (current.segment_start || !in_segment) {
            w.piece += in_segment ? "],\n[" : "\n[";
            times.push(in_segment ? "],\n[" : "\n[");
            in_segment = true;
        } else {
            w.piece += ", ";
            times.push(", ");
        }
        append_position(current, w.piece);
        time.clear();
        append_time_value(current, time, time_text);
        times.push(time);
        w.flush_if_full();
    }
    // No later point follows to close the last track.
    end_track();
    if (times.failed()) {
        std::fprintf(stderr, "Error writing the track to a temporary file\n");
        run.write_failed = true;
    }
}

}  // namespace

void write_geojson(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    // If the output can't be opened, nothing is decoded or written.
    if (!open_output(out)) return;
    JsonWriter w{out, {}, true};
    w.piece.reserve(1 << 17);
    w.piece += "{\"type\": \"FeatureCollection\", \"features\": [";
    write_waypoints(current, stores, w);
    write_routes(current, stores, w);
    write_track(current, stores, w);
    w.piece += "\n]}\n";
    // Whatever is still in piece must reach the output before it is closed.
    w.flush();
    out.close();
}

}  // namespace tesk
