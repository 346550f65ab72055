#include "formats/kml.h"

#include <expat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/output.h"
#include "base/io.h"
#include "base/run_state.h"
#include "base/skip_report.h"
#include "formats/point_records.h"
#include "formats/xml_element_text.h"
#include "formats/spill_queue.h"
#include "base/text_helpers.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "store/symbols.h"

namespace tesk {

namespace {

// Longest text of one element that is kept (names, descriptions, times, a
// single position); the rest of a longer one is dropped.
constexpr std::size_t kReadChunk = 1 << 18;
// Points of one placemark held until its end (its name may come after its
// geometry): more than any waypoint store or route takes.
constexpr std::size_t kMaxHeldPoints = 65536;

// The elements the reader acts on; every other one is passed over with what
// it holds, except that the elements below it are still looked at.
enum class Tag : uint8_t {
    other,
    kml,
    document,
    folder,
    placemark,
    name,
    description,
    point,
    line_string,
    linear_ring,
    polygon,
    outer_boundary,
    inner_boundary,
    multi_geometry,
    track,
    multi_track,
    coordinates,
    when,
    coord,
    time_stamp,
    time_span,
    begin,
    end,
    data,
    value,
    atom_link,  // atom:link, the one link of a feature
    no_points,  // a feature that holds no points: passed over with all it holds
};

constexpr XmlTagName<Tag> kTagNames[] = {
    {"kml", Tag::kml},
    {"Document", Tag::document},
    {"Folder", Tag::folder},
    {"Placemark", Tag::placemark},
    {"name", Tag::name},
    {"description", Tag::description},
    {"Point", Tag::point},
    {"LineString", Tag::line_string},
    {"LinearRing", Tag::linear_ring},
    {"Polygon", Tag::polygon},
    {"outerBoundaryIs", Tag::outer_boundary},
    {"innerBoundaryIs", Tag::inner_boundary},
    {"MultiGeometry", Tag::multi_geometry},
    {"Track", Tag::track},
    {"MultiTrack", Tag::multi_track},
    {"coordinates", Tag::coordinates},
    {"when", Tag::when},
    {"coord", Tag::coord},
    {"TimeStamp", Tag::time_stamp},
    {"TimeSpan", Tag::time_span},
    {"begin", Tag::begin},
    {"end", Tag::end},
    {"Data", Tag::data},
    {"value", Tag::value},
    {"link", Tag::atom_link},
    {"NetworkLink", Tag::no_points},
    {"GroundOverlay", Tag::no_points},
    {"ScreenOverlay", Tag::no_points},
    {"PhotoOverlay", Tag::no_points},
    {"Model", Tag::no_points},
    {"Tour", Tag::no_points},
};
constexpr XmlTagTable kTags(kTagNames, Tag::other);

Tag tag_of(std::string_view local) { return kTags.find(local); }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// A folder (or document) the parser is in.
struct FolderState {
    std::string name, description;
    bool is_folder = false;
    bool points_begun = false;  // a route or track folder whose first point is stored
    bool is_route = false;      // a route folder whose route is open
};

// Where the points of the line being read go.
enum class LineUse { none, track, route, skip };

struct KmlReader {
    explicit KmlReader(Session& session) : store(session.record, session.stores) {}

    XML_Parser parser = nullptr;
    const char* input_name = "";
    std::vector<Tag> open;  // the elements open at the parser's position
    std::vector<FolderState> folders;
    XmlElementText element_text;
    std::size_t skip_depth = 0;  // inside a feature without points: its depth
    std::string root;            // name of the root element when it is not kml

    PointStore store;

    // The placemark being read.
    bool in_placemark = false;
    std::string name, description, time_stamp, span_begin, span_end, symbol, comment, type;
    std::vector<RecordLink> links;
    // The text of the ExtendedData Data being read ("sym", "cmt" or "type"),
    // nullptr in any other.
    std::string* data_target = nullptr;
    std::vector<PointText> held_waypoints;
    std::vector<PointText> held_route;
    bool held_overflow = false;
    bool placemark_has_points = false;
    bool placemark_track_begun = false;  // its first line or gx:Track began a track

    // The geometry being read.
    std::string point_text;  // coordinates of a Point
    LineUse line_use = LineUse::none;
    std::string tuple;       // the coordinate tuple being read of a line
    bool blank_after_tuple = false;
    std::string when_text, coord_text;
    SpillQueue track_times;  // the when texts of a gx:Track not yet paired
    PointText coord_point;   // the gx:coord being stored
    std::string when_line;

    // Features passed over, by name, for one message at the end.
    std::vector<std::pair<std::string, long>> passed_over;
    long placemarks_without_points = 0;
};

long current_line(const KmlReader& reader) { return static_cast<long>(XML_GetCurrentLineNumber(reader.parser)); }

bool named(const FolderState& f, std::string_view name) { return equals_ignoring_case(trimmed(f.name), name); }

// Whether the innermost folder is named "Routes".
bool in_routes_folder(const KmlReader& reader) {
    for (auto it = reader.folders.rbegin(); it != reader.folders.rend(); ++it)
        if (it->is_folder) return named(*it, "Routes");
    return false;
}

// The folder directly inside the open folder named name ("Routes" or
// "Tracks"): one route or track, whose Point placemarks (also in folders
// below it) are its points.
FolderState* folder_inside(KmlReader& reader, std::string_view name) {
    for (std::size_t i = 0; i + 1 < reader.folders.size(); ++i)
        if (reader.folders[i].is_folder && named(reader.folders[i], name)) {
            for (std::size_t k = i + 1; k < reader.folders.size(); ++k)
                if (reader.folders[k].is_folder) return &reader.folders[k];
            return nullptr;
        }
    return nullptr;
}

// "lon,lat" or "lon,lat,alt" into p; false when it is no such tuple.
bool parse_tuple(std::string_view text, char separator, PointText& p) {
    double values[3] = {};
    int count = 0;
    while (count < 3) {
        const std::size_t cut = text.find(separator);
        if (!parse_number(text.substr(0, cut), values[count])) return false;
        ++count;
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
        if (count == 3) return false;
    }
    if (count < 2) return false;
    p.longitude = values[0];
    p.latitude = values[1];
    p.has_position = true;
    p.has_altitude = count == 3;
    p.altitude = values[2];
    return true;
}

void hold(KmlReader& reader, std::vector<PointText>& held, const PointText& p) {
    if (held.size() >= kMaxHeldPoints) {
        reader.held_overflow = true;
        return;
    }
    held.push_back(p);
}

// One tuple of a line's coordinates, complete.
void line_tuple(KmlReader& reader) {
    PointText p;
    p.line = current_line(reader);
    if (!parse_tuple(reader.tuple, ',', p)) {
        report_skipped("line", p.line, "coordinates not numbers");
        reader.tuple.clear();
        return;
    }
    reader.tuple.clear();
    reader.placemark_has_points = true;
    if (reader.line_use == LineUse::route) {
        // A route is stored whole, whatever its length.
        reader.held_route.push_back(p);
        return;
    }
    if (reader.line_use == LineUse::track) reader.store.store(p, PointKind::track_point);
}

// The coordinates of a line as the parser hands them over: tuples apart by
// blanks (blanks next to a comma belong to the tuple), read as they come, so
// that a line of any length needs no more memory than one tuple.
void XMLCALL line_text(void* data, const XML_Char* text, int length) {
    KmlReader& reader = *static_cast<KmlReader*>(data);
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!reader.tuple.empty() && reader.tuple.back() != ',') reader.blank_after_tuple = true;
            continue;
        }
        if (reader.blank_after_tuple) {
            reader.blank_after_tuple = false;
            if (c != ',') line_tuple(reader);
        }
        if (reader.tuple.size() < 256) reader.tuple += c;
    }
}

void begin_collecting(KmlReader& reader, std::string* target) {
    begin_element_text(reader.parser, reader.element_text, target, reader.open.size(),
                       gather_element_text<KmlReader>);
}

bool inside(const KmlReader& reader, Tag tag) {
    for (Tag t : reader.open)
        if (t == tag) return true;
    return false;
}

void note_passed_over(KmlReader& reader, std::string_view name) {
    for (auto& [what, count] : reader.passed_over)
        if (what == name) {
            ++count;
            return;
        }
    reader.passed_over.emplace_back(std::string(name), 1);
}

void begin_placemark(KmlReader& reader) {
    reader.in_placemark = true;
    reader.name.clear();
    reader.description.clear();
    reader.time_stamp.clear();
    reader.span_begin.clear();
    reader.span_end.clear();
    reader.symbol.clear();
    reader.comment.clear();
    reader.type.clear();
    reader.links.clear();
    reader.held_waypoints.clear();
    reader.held_route.clear();
    reader.held_overflow = false;
    reader.placemark_has_points = false;
    reader.placemark_track_begun = false;
}

// A line or gx:Track of the placemark read as a track: the placemark's first
// begins a new track named as the placemark is, the others are its segments.
void begin_placemark_track(KmlReader& reader) {
    if (reader.placemark_track_begun) {
        reader.store.begin_segment();
        return;
    }
    reader.placemark_track_begun = true;
    reader.store.begin_track();
    reader.store.track.name = reader.name;
    reader.store.track.desc = reader.description;
}

// Where the points of a line of this placemark go.
LineUse line_use_of(KmlReader& reader, Tag line) {
    if (inside(reader, Tag::inner_boundary)) return LineUse::skip;  // holes of a polygon
    // The drawn path of a route or track whose points came as placemarks.
    if (FolderState* f = folder_inside(reader, "Routes")) return f->points_begun ? LineUse::skip : LineUse::route;
    if (FolderState* f = folder_inside(reader, "Tracks")) return f->points_begun ? LineUse::skip : LineUse::track;
    if (line == Tag::linear_ring) return LineUse::route;
    return in_routes_folder(reader) ? LineUse::route : LineUse::track;
}

void end_placemark(KmlReader& reader) {
    reader.in_placemark = false;
    const std::string& time = !reader.time_stamp.empty() ? reader.time_stamp
                              : !reader.span_begin.empty() ? reader.span_begin
                                                           : reader.span_end;
    if (!reader.placemark_has_points) ++reader.placemarks_without_points;
    if (reader.held_overflow)
        std::fprintf(stderr, "KML file '%s': placemark '%s' has more than %zu points; the rest are skipped\n",
                     reader.input_name, reader.name.c_str(), kMaxHeldPoints);
    FolderState* route = folder_inside(reader, "Routes");
    FolderState* track = route ? nullptr : folder_inside(reader, "Tracks");
    auto begin_folder_route = [&](const std::string& name) {
        reader.store.begin_route();
        reader.store.route_name = name;
        reader.store.route_desc = route->description;
        route->points_begun = route->is_route = true;
    };
    for (PointText& p : reader.held_waypoints) {
        p.name = reader.name;
        p.desc = reader.description;
        p.time = time;
        p.sym = reader.symbol;
        p.cmt = reader.comment;
        p.type = reader.type;
        p.links = reader.links;
        if (route) {
            if (!route->points_begun) begin_folder_route(route->name);
            reader.store.store(p, PointKind::route_point);
        } else if (track) {
            // A folder of point placemarks in the Tracks folder is one track.
            if (!track->points_begun) {
                reader.store.begin_track();
                reader.store.track.name = track->name;
                reader.store.track.desc = track->description;
            }
            track->points_begun = true;
            reader.store.store(p, PointKind::track_point);
        } else {
            reader.store.store(p, PointKind::waypoint);
        }
    }
    if (!reader.held_route.empty()) {
        if (route) {
            if (!route->points_begun) begin_folder_route(reader.name.empty() ? route->name : reader.name);
        } else {
            reader.store.begin_route();
            reader.store.route_name = reader.name;
            reader.store.route_desc = reader.description;
        }
        for (const PointText& p : reader.held_route) reader.store.store(p, PointKind::route_point);
        if (!route) reader.store.end_route();
    }
}

// The elements whose text the reader keeps: where each goes depends on the
// element it stands in.
void begin_text_of(KmlReader& reader, Tag tag, Tag parent) {
    switch (tag) {
        case Tag::name:
            if (parent == Tag::placemark && reader.in_placemark)
                begin_collecting(reader, &reader.name);
            else if ((parent == Tag::folder || parent == Tag::document) && !reader.folders.empty())
                begin_collecting(reader, &reader.folders.back().name);
            break;
        case Tag::description:
            if (parent == Tag::placemark && reader.in_placemark)
                begin_collecting(reader, &reader.description);
            else if ((parent == Tag::folder || parent == Tag::document) && !reader.folders.empty())
                begin_collecting(reader, &reader.folders.back().description);
            break;
        case Tag::when:
            if (!reader.in_placemark) break;
            if (parent == Tag::time_stamp)
                begin_collecting(reader, &reader.time_stamp);
            else if (parent == Tag::track)
                begin_collecting(reader, &reader.when_text);
            break;
        case Tag::begin:
            if (parent == Tag::time_span && reader.in_placemark) begin_collecting(reader, &reader.span_begin);
            break;
        case Tag::end:
            if (parent == Tag::time_span && reader.in_placemark) begin_collecting(reader, &reader.span_end);
            break;
        case Tag::coord:
            if (parent == Tag::track && reader.in_placemark) begin_collecting(reader, &reader.coord_text);
            break;
        case Tag::value:
            if (parent == Tag::data && reader.data_target) begin_collecting(reader, reader.data_target);
            break;
        default: break;
    }
}

// The symbol name, comment and type this program's writer keeps in the
// placemark's ExtendedData.
void take_data_name(KmlReader& reader, const XML_Char** attributes) {
    reader.data_target = nullptr;
    if (!reader.in_placemark) return;
    for (const XML_Char** a = attributes; a[0]; a += 2) {
        if (std::strcmp(a[0], "name") != 0) continue;
        if (std::strcmp(a[1], "sym") == 0) reader.data_target = &reader.symbol;
        if (std::strcmp(a[1], "cmt") == 0) reader.data_target = &reader.comment;
        if (std::strcmp(a[1], "type") == 0) reader.data_target = &reader.type;
    }
}

void take_atom_link(KmlReader& reader, const XML_Char** attributes) {
    RecordLink link;
    for (const XML_Char** a = attributes; a[0]; a += 2) {
        if (std::strcmp(a[0], "href") == 0) link.url = a[1];
        if (std::strcmp(a[0], "title") == 0) link.text = a[1];
    }
    if (!link.url.empty()) reader.links.push_back(std::move(link));
}

void XMLCALL start_element(void* data, const XML_Char* element, const XML_Char** attributes) {
    KmlReader& reader = *static_cast<KmlReader*>(data);
    const std::string_view local = xml_local_name(element);
    Tag tag = tag_of(local);
    if (reader.open.empty() && tag != Tag::kml) {
        reader.root = element;
        XML_StopParser(reader.parser, XML_FALSE);
        return;
    }
    if (reader.skip_depth > 0) {
        reader.open.push_back(Tag::other);
        return;
    }
    const Tag parent = reader.open.empty() ? Tag::other : reader.open.back();
    if (reader.element_text.target) tag = Tag::other;  // markup inside a text (a description's HTML)
    switch (tag) {
        case Tag::document:
        case Tag::folder:
            reader.folders.push_back(FolderState{std::string(), std::string(), tag == Tag::folder, false, false});
            break;
        case Tag::placemark:
            if (reader.in_placemark) tag = Tag::other;
            else begin_placemark(reader);
            break;
        case Tag::no_points:
            note_passed_over(reader, local);
            reader.skip_depth = reader.open.size() + 1;
            break;
        case Tag::name:
        case Tag::description:
        case Tag::when:
        case Tag::begin:
        case Tag::end:
        case Tag::coord:
        case Tag::value: begin_text_of(reader, tag, parent); break;
        case Tag::data: take_data_name(reader, attributes); break;
        case Tag::atom_link:
            if (parent == Tag::placemark && reader.in_placemark) take_atom_link(reader, attributes);
            break;
        case Tag::track:
            if (!reader.in_placemark) break;
            begin_placemark_track(reader);
            reader.track_times.clear();
            break;
        case Tag::line_string:
        case Tag::linear_ring:
            if (!reader.in_placemark) break;
            reader.line_use = line_use_of(reader, tag);
            if (reader.line_use == LineUse::track) begin_placemark_track(reader);
            // A line passed over (a route's drawn path, a hole) is no placemark without points.
            if (reader.line_use == LineUse::skip) reader.placemark_has_points = true;
            break;
        case Tag::coordinates:
            if (!reader.in_placemark) break;
            if (parent == Tag::point) {
                begin_collecting(reader, &reader.point_text);
            } else if ((parent == Tag::line_string || parent == Tag::linear_ring) && reader.line_use != LineUse::skip) {
                reader.blank_after_tuple = false;
                begin_element_text(reader.parser, reader.element_text, &reader.tuple, reader.open.size(), line_text);
            }
            break;
        default: break;
    }
    reader.open.push_back(tag);
}

// A gx:coord with the oldest when of its track not yet paired. The point,
// its time and its tuple go through buffers the reader keeps, so that a
// track of any length allocates nothing per point.
void track_coord(KmlReader& reader) {
    // Only this function fills the point: its other texts stay empty.
    PointText& p = reader.coord_point;
    p.time_read = TimeRead::text;
    p.line = current_line(reader);
    const bool timed = reader.track_times.pop_line(p.time);
    if (!timed) p.time.clear();
    reader.placemark_has_points = true;
    // "lon lat alt", blanks of any kind and number between them: the words
    // are read where they stand.
    const std::string& text = reader.coord_text;
    std::string_view words[3];
    std::size_t count = 0;
    bool too_many = false;
    for (std::size_t i = 0; i < text.size();) {
        if (is_xml_blank(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && !is_xml_blank(text[i])) ++i;
        if (count == 3) {
            too_many = true;
            break;
        }
        words[count++] = std::string_view(text).substr(start, i - start);
    }
    double values[3] = {};
    bool numbers = !too_many && count >= 2;
    for (std::size_t k = 0; numbers && k < count; ++k) numbers = parse_number(words[k], values[k]);
    if (!numbers) {
        report_skipped("line", p.line, count == 0 ? "no coordinates" : "coordinates not numbers");
        return;
    }
    p.longitude = values[0];
    p.latitude = values[1];
    p.has_position = true;
    p.has_altitude = count == 3;
    p.altitude = values[2];
    reader.store.store(p, PointKind::track_point);
}

// A gx:Track's when, queued for its coord as one line: blanks around it
// removed, its line breaks as blanks.
void track_when(KmlReader& reader) {
    std::string_view text = reader.when_text;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // A when on one line (every when of a file that is not damaged) goes
    // to the queue as it stands.
    if (!std::memchr(text.data(), '\n', text.size()) && !std::memchr(text.data(), '\r', text.size())) {
        reader.track_times.push(text);
        reader.track_times.push("\n");
        return;
    }
    std::string& line = reader.when_line;
    line.assign(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    reader.track_times.push(line);
}

void XMLCALL end_element(void* data, const XML_Char*) {
    KmlReader& reader = *static_cast<KmlReader*>(data);
    if (reader.open.empty()) return;
    const std::size_t depth = reader.open.size();
    end_element_text(reader.parser, reader.element_text, depth);
    const Tag tag = reader.open.back();
    reader.open.pop_back();
    if (reader.skip_depth > 0) {
        if (depth == reader.skip_depth) reader.skip_depth = 0;
        return;
    }
    switch (tag) {
        case Tag::document:
        case Tag::folder:
            if (!reader.folders.empty()) {
                if (reader.folders.back().is_route) reader.store.end_route();
                reader.folders.pop_back();
            }
            break;
        case Tag::placemark: end_placemark(reader); break;
        case Tag::coordinates:
            if (!reader.in_placemark) break;
            if (!reader.open.empty() && reader.open.back() == Tag::point) {
                PointText p;
                p.line = current_line(reader);
                std::string text = trimmed(reader.point_text);
                // A Point holds one tuple; blanks next to its commas are allowed.
                std::string tuple;
                for (char c : text)
                    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') tuple += c;
                if (parse_tuple(tuple, ',', p)) {
                    reader.placemark_has_points = true;
                    hold(reader, reader.held_waypoints, p);
                } else if (!tuple.empty()) {
                    report_skipped("line", p.line, "coordinates not numbers");
                }  // an empty Point leaves its placemark without points, reported with them
            } else if (!reader.tuple.empty()) {
                line_tuple(reader);
            }
            reader.tuple.clear();
            reader.blank_after_tuple = false;
            break;
        case Tag::line_string:
        case Tag::linear_ring: reader.line_use = LineUse::none; break;
        case Tag::when:
            if (!reader.open.empty() && reader.open.back() == Tag::track && reader.in_placemark) {
                track_when(reader);
            }
            break;
        case Tag::coord:
            if (!reader.open.empty() && reader.open.back() == Tag::track && reader.in_placemark) track_coord(reader);
            break;
        case Tag::track: reader.track_times.clear(); break;
        case Tag::data: reader.data_target = nullptr; break;
        default: break;
    }
}

struct ParserHolder {
    XML_Parser parser;
    ~ParserHolder() {
        if (parser) XML_ParserFree(parser);
    }
};

// One message for all the features of the file that hold no points.
void report_passed_over(const KmlReader& reader) {
    std::string what;
    long total = 0;
    for (const auto& [name, count] : reader.passed_over) {
        if (!what.empty()) what += ", ";
        what += name;
        total += count;
    }
    if (reader.placemarks_without_points > 0) {
        if (!what.empty()) what += ", ";
        what += "Placemark without coordinates";
        total += reader.placemarks_without_points;
    }
    if (total > 0)
        std::fprintf(stderr, "KML file '%s': %ld features that hold no points skipped (%s)\n", reader.input_name, total,
                     what.c_str());
}

}  // namespace

bool read_kml_stream(Session& session, const std::function<long(char*, std::size_t)>& read, const char* name) {
    KmlReader reader(session);
    reader.input_name = name;
    ParserHolder holder{XML_ParserCreate(nullptr)};
    reader.parser = holder.parser;
    if (!reader.parser) {
        report_unreadable_input("Out of memory reading KML file '%s'\n", name);
        return false;
    }
    reader.store.begin_file();
    reader.open.reserve(16);
    XML_SetUserData(reader.parser, &reader);
    XML_SetElementHandler(reader.parser, start_element, end_element);
    bool ok = true;
    for (;;) {
        void* buffer = XML_GetBuffer(reader.parser, static_cast<int>(kReadChunk));
        if (!buffer) {
            report_unreadable_input("Out of memory reading KML file '%s'\n", name);
            ok = false;
            break;
        }
        const long got = read(static_cast<char*>(buffer), kReadChunk);
        if (got < 0) {
            report_unreadable_input("Error reading KML file '%s'\n", name);
            ok = false;
            break;
        }
        const bool last = got == 0;
        if (XML_ParseBuffer(reader.parser, static_cast<int>(got), last) != XML_STATUS_OK) {
            if (!reader.root.empty())
                report_unreadable_input("Not a KML file: '%s' (its root element is <%s>)\n", name, reader.root.c_str());
            else
                report_unreadable_input("KML file '%s' is damaged at line %lu, column %lu: %s\n", name,
                             static_cast<unsigned long>(XML_GetCurrentLineNumber(reader.parser)),
                             static_cast<unsigned long>(XML_GetCurrentColumnNumber(reader.parser)) + 1,
                             XML_ErrorString(XML_GetErrorCode(reader.parser)));
            ok = false;
            break;
        }
        if (last) break;
    }
    if (reader.track_times.failed()) {
        report_unreadable_input("KML file '%s': the times of a track could not be kept in a temporary file\n", name);
        ok = false;
    }
    if (ok) report_passed_over(reader);
    reader.store.end_file();
    return ok;
}

void read_kml(Session& session) {
    std::FILE* file = run.input_file;
    read_kml_stream(session,
        [file](char* buffer, std::size_t size) -> long {
            const std::size_t got = std::fread(buffer, 1, size, file);
            return got == 0 && std::ferror(file) ? -1 : static_cast<long>(got);
        },
        run.input_path.c_str());
}

}  // namespace tesk
