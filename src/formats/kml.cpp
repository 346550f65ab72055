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
        case Tag::data:
            // The symbol name, comment and type this program's writer keeps in
            // the placemark's ExtendedData.
            reader.data_target = nullptr;
            if (!reader.in_placemark) break;
            for (const XML_Char** a = attributes; a[0]; a += 2) {
                if (std::strcmp(a[0], "name") != 0) continue;
                if (std::strcmp(a[1], "sym") == 0) reader.data_target = &reader.symbol;
                if (std::strcmp(a[1], "cmt") == 0) reader.data_target = &reader.comment;
                if (std::strcmp(a[1], "type") == 0) reader.data_target = &reader.type;
            }
            break;
        case Tag::atom_link:
            if (parent != Tag::placemark || !reader.in_placemark) break;
            {
                RecordLink link;
                for (const XML_Char** a = attributes; a[0]; a += 2) {
                    if (std::strcmp(a[0], "href") == 0) link.url = a[1];
                    if (std::strcmp(a[0], "title") == 0) link.text = a[1];
                }
                if (!link.url.empty()) reader.links.push_back(std::move(link));
            }
            break;
        case Tag::value:
            if (parent == Tag::data && reader.data_target) begin_collecting(reader, reader.data_target);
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
    PointText& p = reader.coord_point;
    p.clear();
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
