// The KML writer: a Document with waypoints as Point placemarks, each route a
// Folder of its points and its LineString, each track a placemark of its own
// (a gx:MultiTrack of one gx:Track per segment, or lines without times).
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "base/io.h"
#include "base/run_state.h"
#include "base/text_helpers.h"
#include "formats/kml.h"
#include "formats/point_records.h"
#include "formats/spill_queue.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "store/symbols.h"

namespace tesk {

namespace {

// "lon,lat[,alt]" of the current record.
void append_tuple(CurrentRecord& current, std::string& out, char separator, bool with_altitude) {
    append_degrees(out, current.longitude);
    out += separator;
    append_degrees(out, current.latitude);
    if (with_altitude && current.altitude_known) {
        out += separator;
        append_altitude(out, current.altitude);
    }
}

// The writer's text, handed to the sink in pieces of about 64 KiB.
struct KmlWriter {
    const std::function<void(std::string_view)>& sink;
    std::string piece;

    void flush_if_full() {
        if (piece.size() >= (1 << 16)) flush();
    }
    void flush() {
        if (!piece.empty()) sink(piece);
        piece.clear();
    }
};

void append_placemark_head(CurrentRecord& current, std::string& out, const char* indent, std::string_view name, std::string_view description,
                           bool with_time, const char* style, std::string_view symbol = {},
                           std::string_view comment = {}, std::string_view type = {},
                           const RecordLink* link = nullptr) {
    out += indent;
    out += "<Placemark>\n";
    std::string inner = std::string(indent) + "  ";
    if (!name.empty()) append_element(out, inner.c_str(), "name", name);
    if (link) {
        out += inner;
        out += "<atom:link href=\"";
        append_xml_text(out, link->url);
        if (!link->text.empty()) {
            out += "\" title=\"";
            append_xml_text(out, link->text);
        }
        out += "\"/>\n";
    }
    if (!description.empty()) append_element(out, inner.c_str(), "description", description);
    if (with_time) {
        std::string time;
        if (append_record_time(current, time)) {
            out += inner;
            out += "<TimeStamp><when>";
            out += time;
            out += "</when></TimeStamp>\n";
        }
    }
    out += inner;
    out += "<styleUrl>#";
    out += style;
    out += "</styleUrl>\n";
    if (!symbol.empty()) {
        out += inner;
        out += "<ExtendedData>";
        // What KML has no element for: the symbol, and the comment and type of
        // a record that also has a description.
        const std::pair<const char*, std::string_view> data[] = {{"sym", symbol}, {"cmt", comment}, {"type", type}};
        for (const auto& [key, text] : data) {
            if (text.empty()) continue;
            out += "<Data name=\"";
            out += key;
            out += "\"><value>";
            append_xml_text(out, text);
            out += "</value></Data>";
        }
        out += "</ExtendedData>\n";
    }
}

// The current record as a placemark with a Point.
void append_point_placemark(CurrentRecord& current, std::string& out, const char* indent) {
    apply_hemispheres(current);
    const RecordExtras& extras = current.extras;
    // KML has one description: the record's own, else its comment.
    const std::string comment = decoded_full_comment(current);
    const bool described = !extras.description.empty();
    append_placemark_head(current, out, indent, decoded_full_name(current), described ? extras.description : comment, true,
                          "waypoint", gpx_symbol_of(current),
                          described ? comment : std::string(), extras.type,
                          extras.links.empty() ? nullptr : &extras.links.front());
    out += indent;
    out += "  <Point>";
    out += current.altitude_known ? "<altitudeMode>absolute</altitudeMode>" : "";
    out += "<coordinates>";
    append_tuple(current, out, ',', true);
    out += "</coordinates></Point>\n";
    out += indent;
    out += "</Placemark>\n";
}

void write_routes(CurrentRecord& current, Stores& stores, KmlWriter& w) {
    bool any = false;
    for (const StoredRoute& points : stores.routes) {
        long first = 0;
        for (long slot = 1; slot <= points.slots() && first == 0; ++slot)
            if (!points.point(slot).empty()) first = slot;
        if (first == 0) continue;
        if (!any) w.piece += "    <Folder>\n      <name>Routes</name>\n";
        any = true;
        // Only the point in slot 1 carries the route name.
        decode_record(current, stores, 0, first == 1 ? DecodeKind::first_route_point : DecodeKind::route_point,
                      DecodeShift::none,
                      &points.point(first));
        std::string name = first == 1 ? trimmed(current.route_name) : std::string();
        std::string description;
        if (first == 1) {
            if (!current.extras.group_name.empty()) name = current.extras.group_name;
            description = current.extras.group_description;
        }
        w.piece += "      <Folder>\n";
        if (!name.empty()) append_element(w.piece, "        ", "name", name);
        if (!description.empty()) append_element(w.piece, "        ", "description", description);
        bool all_altitudes = true;
        for (long slot = first; slot <= points.slots(); ++slot) {
            if (points.point(slot).empty()) continue;
            decode_record(current, stores, 0, slot == 1 ? DecodeKind::first_route_point : DecodeKind::route_point,
                          DecodeShift::none,
                          &points.point(slot));
            all_altitudes = all_altitudes && current.altitude_known;
            append_point_placemark(current, w.piece, "        ");
        }
        // The route drawn as one line.
        append_placemark_head(current, w.piece, "        ", name, {}, false, "route");
        w.piece += "          <LineString><tessellate>1</tessellate>";
        if (all_altitudes) w.piece += "<altitudeMode>absolute</altitudeMode>";
        w.piece += "<coordinates>";
        bool first_tuple = true;
        for (long slot = first; slot <= points.slots(); ++slot) {
            if (points.point(slot).empty()) continue;
            decode_record(current, stores, 0, slot == 1 ? DecodeKind::first_route_point : DecodeKind::route_point,
                          DecodeShift::none,
                          &points.point(slot));
            if (!first_tuple) w.piece += ' ';
            first_tuple = false;
            append_tuple(current, w.piece, ',', all_altitudes);
        }
        w.piece += "</coordinates></LineString>\n        </Placemark>\n      </Folder>\n";
        w.flush_if_full();
    }
    if (any) w.piece += "    </Folder>\n";
}

// The tracks: a placemark for each, named as the track is, one gx:Track
// per segment in a gx:MultiTrack, times kept. A gx:Track gives all its times
// before all its positions, so the positions of a segment wait in a queue
// (in a temporary file beyond a few hundred kilobytes) while its times are
// written. Tracks whose first point has no time are written as lines
// instead; a later point without a time takes the time of the point before
// it, as a gx:Track needs one for every position.
void write_track(CurrentRecord& current, Stores& stores, KmlWriter& w) {
    if (stores.track_count == 0) return;
    w.piece += "    <Folder>\n      <name>Tracks</name>\n";
    // Points of the temp file are decoded in order from its start: the first
    // is looked at, then the file is read again from there.
    if (stores.tracks_in_file()) rewind_track_temp_file(stores);
    decode_track_point(current, stores, 1, false);
    std::string time;
    const bool timed = append_record_time(current, time);
    if (stores.tracks_in_file()) rewind_track_temp_file(stores);
    reset_decode_state();
    SpillQueue coords;
    bool in_segment = false, in_track = false;
    std::string last_time = time;
    auto end_segment = [&] {
        if (!in_segment) return;
        if (timed) {
            w.flush();
            coords.drain(w.sink);
            w.piece += "          </gx:Track>\n";
        } else {
            w.piece += "</coordinates></LineString>\n";
        }
        in_segment = false;
    };
    auto end_track = [&] {
        if (!in_track) return;
        end_segment();
        w.piece += timed ? "        </gx:MultiTrack>\n" : "        </MultiGeometry>\n";
        w.piece += "      </Placemark>\n";
        in_track = false;
    };
    std::string tuple;
    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(current, stores, i, false);
        apply_hemispheres(current);
        if (current.extras.new_track || !in_track) {
            end_track();
            const RecordExtras& extras = current.extras;
            append_placemark_head(current, w.piece, "      ", extras.group_name.empty() ? "Track" : extras.group_name,
                                  extras.group_description, false, "track");
            w.piece += timed ? "        <gx:MultiTrack>\n" : "        <MultiGeometry>\n";
            in_track = true;
        }
        if (current.segment_start || !in_segment) {
            end_segment();
            if (timed) {
                w.piece += "          <gx:Track>\n";
                if (current.altitude_known) w.piece += "            <altitudeMode>absolute</altitudeMode>\n";
            } else {
                w.piece += "          <LineString>";
                if (current.altitude_known) w.piece += "<altitudeMode>absolute</altitudeMode>";
                w.piece += "<coordinates>";
            }
            in_segment = true;
        } else if (!timed) {
            w.piece += ' ';
        }
        if (timed) {
            time.clear();
            if (append_record_time(current, time)) last_time = time;
            w.piece += "            <when>";
            w.piece += last_time;
            w.piece += "</when>\n";
            tuple.assign("            <gx:coord>");
            append_tuple(current, tuple, ' ', true);
            tuple += "</gx:coord>\n";
            coords.push(tuple);
        } else {
            append_tuple(current, w.piece, ',', true);
        }
        w.flush_if_full();
    }
    end_track();
    w.piece += "    </Folder>\n";
    if (coords.failed()) {
        std::fprintf(stderr, "Error writing the track to a temporary file\n");
        run.write_failed = true;
    }
}

}  // namespace

void write_kml_stream(CurrentRecord& current, Stores& stores, const std::function<void(std::string_view)>& sink) {
    KmlWriter w{sink, {}};
    w.piece.reserve(1 << 17);
    w.piece +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\""
        " xmlns:atom=\"http://www.w3.org/2005/Atom\">\n"
        "  <Document>\n"
        "    <name>tesk</name>\n"
        // One style per kind, which every placemark of the kind refers to.
        "    <Style id=\"waypoint\"><IconStyle><Icon>"
        "<href>https://maps.google.com/mapfiles/kml/paddle/wht-blank.png</href></Icon></IconStyle></Style>\n"
        "    <Style id=\"route\"><LineStyle><color>ffff0000</color><width>3</width></LineStyle></Style>\n"
        "    <Style id=\"track\"><LineStyle><color>ff0000ff</color><width>3</width></LineStyle></Style>\n";
    if (stores.waypoint_count() > 0) {
        w.piece += "    <Folder>\n      <name>Waypoints</name>\n";
        for (long i = 1; i <= stores.waypoint_count(); ++i) {
            decode_record(current, stores, i, DecodeKind::waypoint, DecodeShift::none);
            append_point_placemark(current, w.piece, "      ");
            w.flush_if_full();
        }
        w.piece += "    </Folder>\n";
    }
    write_routes(current, stores, w);
    write_track(current, stores, w);
    w.piece += "  </Document>\n</kml>\n";
    w.flush();
}

void write_kml(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    write_kml_stream(current, stores, [&out](std::string_view piece) { out.text(piece); });
    out.close();
}

}  // namespace tesk
