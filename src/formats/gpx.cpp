#include "formats/gpx.h"
#include "formats/gpx_extensions.h"

#include <expat.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/output.h"
#include "base/io.h"
#include "base/messages.h"
#include "base/run_state.h"
#include "base/run_steps.h"
#include "base/settings.h"
#include "base/skip_report.h"
#include "formats/ozi_common.h"
#include "formats/xml_element_text.h"
#include "formats/point_records.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "store/symbols.h"

namespace tesk {

namespace {

// Longest text of one element that is kept; the rest of a longer one is
// dropped, so that no element can make the reader's memory grow.
constexpr std::size_t kReadChunk = 1 << 18;

// The elements the reader acts on; every other one is passed over with all
// it holds (extensions, links, metadata).
enum class Tag : uint8_t {
    other, gpx, wpt, rte, rtept, trk, trkseg, trkpt, name, cmt, desc, sym, time, ele, number, link, text, type, url, urlname
};

// The local name of an element: a namespace prefix ("gpx:wpt") is dropped.
const char* local_name(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Called for every element of the file: one pass finds the local name (after
// a namespace prefix) and its length, then the length picks the candidates.
Tag tag_of(const char* name) {
    const char* local = name;
    const char* p = name;
    for (; *p != '\0'; ++p)
        if (*p == ':') local = p + 1;
    auto is = [local](const char* word, std::size_t length) { return std::memcmp(local, word, length) == 0; };
    switch (p - local) {
        case 3:
            if (is("gpx", 3)) return Tag::gpx;
            if (is("wpt", 3)) return Tag::wpt;
            if (is("rte", 3)) return Tag::rte;
            if (is("trk", 3)) return Tag::trk;
            if (is("cmt", 3)) return Tag::cmt;
            if (is("sym", 3)) return Tag::sym;
            if (is("ele", 3)) return Tag::ele;
            if (is("url", 3)) return Tag::url;
            return Tag::other;
        case 4:
            if (is("time", 4)) return Tag::time;
            if (is("name", 4)) return Tag::name;
            if (is("desc", 4)) return Tag::desc;
            if (is("link", 4)) return Tag::link;
            if (is("text", 4)) return Tag::text;
            if (is("type", 4)) return Tag::type;
            return Tag::other;
        case 5:
            if (is("trkpt", 5)) return Tag::trkpt;
            if (is("rtept", 5)) return Tag::rtept;
            return Tag::other;
        case 6:
            if (is("trkseg", 6)) return Tag::trkseg;
            if (is("number", 6)) return Tag::number;
            return Tag::other;
        case 7:
            if (is("urlname", 7)) return Tag::urlname;
            return Tag::other;
        default: return Tag::other;
    }
}

bool is_point(Tag t) { return t == Tag::wpt || t == Tag::rtept || t == Tag::trkpt; }

struct GpxReader {
    explicit GpxReader(Session& session) : store(session.record, session.stores) {}

    XML_Parser parser = nullptr;
    std::vector<Tag> open;  // the elements open at the parser's position
    XmlElementText element_text;

    PointText point;
    GpxMeasuredText measured;
    bool in_point = false;
    // The link being read: of the point, or of the route or track.
    std::vector<RecordLink>* links = nullptr;
    std::string link_text;
    std::string scratch;  // texts of links and routes that are not kept

    PointStore store;
    std::string root;       // name of the root element when it is not gpx
};

void begin_point(GpxReader& reader, const XML_Char** attributes) {
    PointText& p = reader.point;
    p.clear();
    reader.measured.clear();
    bool has_lat = false, has_lon = false;
    for (const XML_Char** a = attributes; a[0]; a += 2) {
        // "lat" and "lon" come without a prefix in every file but a rare one.
        const char* n = a[0];
        const bool plain = n[0] == 'l' && ((n[1] == 'a' && n[2] == 't') || (n[1] == 'o' && n[2] == 'n')) && n[3] == '\0';
        const std::string_view name = plain ? std::string_view(n, 3) : xml_local_name(n);
        if (name == "lat") has_lat = parse_number(a[1], p.latitude);
        if (name == "lon") has_lon = parse_number(a[1], p.longitude);
    }
    p.has_position = has_lat && has_lon;
    // The line is only wanted for a report; finding it costs the parser a
    // look back over the text, so it is asked for only then.
    if (!p.has_position || !position_valid(p.latitude, p.longitude))
        p.line = static_cast<long>(XML_GetCurrentLineNumber(reader.parser));
    reader.in_point = true;
}

// Where the text of an element goes, by the element and its parent.
std::string* text_target(GpxReader& reader, Tag tag, Tag parent, const char* name) {
    if (is_point(parent) && reader.in_point) {
        PointText& p = reader.point;
        switch (tag) {
            case Tag::name: return &p.name;
            case Tag::cmt: return &p.cmt;
            case Tag::desc: return &p.desc;
            case Tag::sym: return &p.sym;
            case Tag::time: return &p.time;
            case Tag::ele: return &p.ele;
            case Tag::type: return &p.type;
            // GPX 1.0: one url and its name straight in the point.
            case Tag::url:
                p.links.push_back({});
                return &p.links.back().url;
            case Tag::urlname:
                if (p.links.empty()) p.links.push_back({});
                return &p.links.back().text;
            default: break;
        }
    }
    if (parent == Tag::link && reader.links && !reader.links->empty() && tag == Tag::text)
        return &reader.links->back().text;
    if (reader.in_point && tag == Tag::other) return gpx_measured_target(reader.measured, name);
    PointStore& store = reader.store;
    if (parent == Tag::rte) {
        switch (tag) {
            case Tag::name: return &store.route_name;
            case Tag::number: return &store.route_number_text;
            case Tag::desc: return &store.route_desc;
            case Tag::type: return &store.route_type;
            default: return nullptr;
        }
    }
    if (parent == Tag::trk) {
        switch (tag) {
            case Tag::name: return &store.track.name;
            case Tag::desc: return &store.track.desc;
            case Tag::type: return &store.track.type;
            default: return nullptr;
        }
    }
    return nullptr;
}

// <link href="..."> of a point: a link whose text a <text> inside may give.
// The links of routes and tracks are not kept.
void begin_link(GpxReader& reader, Tag parent, const XML_Char** attributes) {
    reader.links = nullptr;
    if (!is_point(parent) || !reader.in_point) return;
    for (const XML_Char** a = attributes; a[0]; a += 2) {
        if (std::strcmp(local_name(a[0]), "href") != 0) continue;
        reader.point.links.push_back({a[1], {}});
        reader.links = &reader.point.links;
    }
}


void XMLCALL start_element(void* data, const XML_Char* name, const XML_Char** attributes) {
    GpxReader& reader = *static_cast<GpxReader*>(data);
    const Tag tag = tag_of(name);
    if (reader.open.empty() && tag != Tag::gpx) {
        reader.root = name;
        XML_StopParser(reader.parser, XML_FALSE);
        return;
    }
    const Tag parent = reader.open.empty() ? Tag::other : reader.open.back();
    Tag kind = Tag::other;
    switch (tag) {
        case Tag::gpx: kind = reader.open.empty() ? Tag::gpx : Tag::other; break;
        case Tag::wpt:
        case Tag::rte:
        case Tag::trk: kind = parent == Tag::gpx ? tag : Tag::other; break;
        case Tag::rtept: kind = parent == Tag::rte ? tag : Tag::other; break;
        case Tag::trkseg: kind = parent == Tag::trk ? tag : Tag::other; break;
        // A point straight in its track, without a segment, is taken as well.
        case Tag::trkpt: kind = parent == Tag::trkseg || parent == Tag::trk ? tag : Tag::other; break;
        case Tag::link:
            begin_link(reader, parent, attributes);
            kind = Tag::link;
            break;
        default:
            if (std::string* target = reader.element_text.target ? nullptr : text_target(reader, tag, parent, name))
                begin_element_text(reader.parser, reader.element_text, target, reader.open.size(),
                                   gather_element_text<GpxReader>);
            break;
    }
    switch (kind) {
        case Tag::rte: reader.store.begin_route(); break;
        case Tag::trk: reader.store.begin_track(); break;
        case Tag::trkseg: reader.store.begin_segment(); break;
        case Tag::wpt:
        case Tag::rtept:
        case Tag::trkpt: begin_point(reader, attributes); break;
        default: break;
    }
    reader.open.push_back(kind);
}

void XMLCALL end_element(void* data, const XML_Char*) {
    GpxReader& reader = *static_cast<GpxReader*>(data);
    if (reader.open.empty()) return;
    // The line of a point's time, for the report of a time that is no time:
    // the time is read as the point is stored, into the record itself. (The
    // parser counts the lines of every block it parses whether asked or not.)
    PointText& p = reader.point;
    if (reader.element_text.target == &p.time && reader.element_text.depth == reader.open.size())
        p.time_line = static_cast<long>(XML_GetCurrentLineNumber(reader.parser));
    end_element_text(reader.parser, reader.element_text, reader.open.size());
    const Tag kind = reader.open.back();
    reader.open.pop_back();
    if (kind == Tag::link) reader.links = nullptr;
    if (is_point(kind) && reader.in_point) {
        reader.in_point = false;
        take_gpx_measured(reader.measured, reader.store.current.extras);
        reader.store.store(reader.point, kind == Tag::wpt     ? PointKind::waypoint
                                         : kind == Tag::rtept ? PointKind::route_point
                                                              : PointKind::track_point);
    } else if (kind == Tag::rte) {
        reader.store.end_route();
    }
}

// Parses the open input in chunks; false when the parser stopped at a fault
// (reported here) or at a root element other than gpx.
bool parse_file(GpxReader& reader, std::FILE* file) {
    for (;;) {
        void* buffer = XML_GetBuffer(reader.parser, static_cast<int>(kReadChunk));
        if (!buffer) {
            report_damaged_input("Out of memory reading GPX file '%s'\n", run.input_path.c_str());
            return false;
        }
        const std::size_t got = std::fread(buffer, 1, kReadChunk, file);
        const bool last = got < kReadChunk;
        if (XML_ParseBuffer(reader.parser, static_cast<int>(got), last) != XML_STATUS_OK) {
            if (!reader.root.empty()) {
                report_damaged_input("Not a GPX file: '%s' (its root element is <%s>)\n", run.input_path.c_str(),
                             reader.root.c_str());
            } else {
                report_damaged_input("GPX file '%s' is damaged at line %lu, column %lu: %s\n",
                             run.input_path.c_str(), static_cast<unsigned long>(XML_GetCurrentLineNumber(reader.parser)),
                             static_cast<unsigned long>(XML_GetCurrentColumnNumber(reader.parser)) + 1,
                             XML_ErrorString(XML_GetErrorCode(reader.parser)));
            }
            return false;
        }
        if (last) return true;
    }
}

// The current record's time as a GPX time element; nothing when it has none.
void append_time(CurrentRecord& current, std::string& out, const char* indent) {
    const std::size_t start = out.size();
    out += indent;
    out += "<time>";
    // Nothing is appended for a record without a time: the element goes again.
    if (!append_record_time(current, out)) return out.resize(start);
    out += "</time>\n";
}

void append_position(CurrentRecord& current, std::string& out, const char* tag) {
    out += '<';
    out += tag;
    out += " lat=\"";
    append_fixed(out, current.latitude, gpx_degree_decimals(current.extras));
    out += "\" lon=\"";
    append_fixed(out, current.longitude, gpx_degree_decimals(current.extras));
    out += "\">\n";
}

void append_altitude_element(CurrentRecord& current, std::string& out, const char* indent) {
    if (!current.altitude_known) return;
    out += indent;
    out += "<ele>";
    append_altitude(out, current.altitude);
    out += "</ele>\n";
}

void append_text_element(std::string& out, const char* indent, const char* tag, std::string_view text) {
    if (!text.empty()) append_element(out, indent, tag, text);
}

void append_links(CurrentRecord& current, std::string& out, const char* indent) {
    for (const RecordLink& link : current.extras.links) {
        out += indent;
        out += "<link href=\"";
        append_xml_text(out, link.url);
        out += '"';
        if (link.text.empty()) {
            out += "/>\n";
            continue;
        }
        out += ">\n";
        out += indent;
        out += "  <text>";
        append_xml_text(out, link.text);
        out += "</text>\n";
        out += indent;
        out += "</link>\n";
    }
}

// The elements of a point after its time, in the order the GPX schema gives
// them: name, cmt, desc, link, sym, type. A track point has no ident or
// comment of its own, only the extras, and a symbol only when the file
// named one.
void append_point_texts(CurrentRecord& current, std::string& out, const char* inner, bool waypoint) {
    const RecordExtras& extras = current.extras;
    // A waypoint's name and comment as decoded_full_name and
    // decoded_full_comment give them, without a copy of the stored texts.
    if (!waypoint)
        append_text_element(out, inner, "name", extras.name);
    else if (extras.name.empty())
        append_text_element(out, inner, "name", without_blanks(current.ident));
    else
        append_text_element(out, inner, "name", decoded_full_name(current));
    if (!waypoint)
        append_text_element(out, inner, "cmt", extras.comment);
    else if (!extras.comment_copied && extras.comment.empty())
        append_text_element(out, inner, "cmt", without_blanks(current.comment));
    else
        append_text_element(out, inner, "cmt", decoded_full_comment(current));
    append_text_element(out, inner, "desc", extras.description);
    append_links(current, out, inner);
    if (waypoint)
        append_element(out, inner, "sym", gpx_symbol_of(current));
    else if (!extras.symbol_name.empty())
        append_element(out, inner, "sym", extras.symbol_name);
    append_text_element(out, inner, "type", extras.type);
}

// A waypoint or route point: position, then its elements in the order the
// GPX schema gives them.
void append_waypoint(CurrentRecord& current, std::string& out, const char* tag, const char* indent, const char* inner) {
    apply_hemispheres(current);
    out += indent;
    append_position(current, out, tag);
    append_altitude_element(current, out, inner);
    append_time(current, out, inner);
    append_point_texts(current, out, inner, true);
    out += indent;
    out += "</";
    out += tag;
    out += ">\n";
}

// The name, description and type of a route or track (group_* of its first
// point), name given as the route's own when the point has none.
void append_group_texts(CurrentRecord& current, std::string& out, const char* indent, std::string name) {
    const RecordExtras& extras = current.extras;
    if (!extras.group_name.empty()) name = extras.group_name;
    trim_blanks(name);
    append_text_element(out, indent, "name", name);
    append_text_element(out, indent, "desc", extras.group_description);
}

}  // namespace

bool gpx_time_to_date_text(std::string_view text, std::string& date_text) {
    return xml_time_to_date_text(text, date_text);
}

void reset_gpx_state() { reset_xml_time_state(); }

namespace {
const RunResetStep reset_at_start{&reset_gpx_state};
}  // namespace

void skip_leading_blanks(std::FILE* file) {
    int c;
    while ((c = std::fgetc(file)) == ' ' || c == '\t' || c == '\r' || c == '\n') {
    }
    if (c != EOF) std::ungetc(c, file);
}

std::string xml_root_element(std::FILE* file) {
    skip_leading_blanks(file);
    struct Probe {
        XML_Parser parser;
        bool found = false;
        std::string root;
    } probe{XML_ParserCreate(nullptr), false, {}};
    if (!probe.parser) return {};
    XML_SetUserData(probe.parser, &probe);
    XML_SetStartElementHandler(probe.parser, [](void* data, const XML_Char* name, const XML_Char**) {
        Probe& p = *static_cast<Probe*>(data);
        p.found = true;
        p.root = local_name(name);
        XML_StopParser(p.parser, XML_FALSE);
    });
    // The root element comes after the XML declaration, comments and a
    // document type; a few kilobytes hold it in any real file.
    char buffer[4096];
    for (int chunk = 0; chunk < 16 && !probe.found; ++chunk) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        if (XML_Parse(probe.parser, buffer, static_cast<int>(got), got < sizeof buffer) != XML_STATUS_OK) break;
        if (got < sizeof buffer) break;
    }
    XML_ParserFree(probe.parser);
    return probe.root;
}

void read_gpx(Session& session) {
    GpxReader reader(session);
    reader.parser = XML_ParserCreate(nullptr);
    if (!reader.parser) {
        report_damaged_input("Out of memory reading GPX file '%s'\n", run.input_path.c_str());
        return;
    }
    reader.store.begin_file();
    reader.open.reserve(16);
    XML_SetUserData(reader.parser, &reader);
    XML_SetElementHandler(reader.parser, start_element, end_element);
    skip_leading_blanks(run.input_file);
    parse_file(reader, run.input_file);
    XML_ParserFree(reader.parser);
    reader.store.end_file();
}

namespace {

// Records stream through in pieces of about 64 KiB, so that thousands of
// waypoints or millions of track points never stand in memory as a whole.
struct GpxPiece {
    explicit GpxPiece(Output& output) : out(output) { text.reserve(1 << 16); }
    void flush_if_full() {
        if (text.size() < (1 << 16) - 512) return;
        flush();
    }
    void flush() {
        out.text(text);
        text.clear();
    }
    Output& out;
    std::string text;
};

void append_gpx_head(CurrentRecord& current, std::string& piece) {
    piece +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"tesk\" xmlns=\"http://www.topografix.com/GPX/1/1\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    piece += kGpxExtensionNamespaces;
    piece +=
        " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
        "  <metadata>\n";
    piece += "    <time>";
    current.date_text = now_date_text(current);
    append_iso_time(current, piece);
    piece += "</time>\n  </metadata>\n";
}

void write_gpx_routes(CurrentRecord& current, Stores& stores, GpxPiece& out) {
    std::string& piece = out.text;
    for (const StoredRoute& stored_route : stores.routes) {
        const int route = stored_route.number;
        bool started = false;
        for (long slot = 1; slot <= stored_route.slots(); ++slot) {
            const std::string& point = stored_route.point(slot);
            if (point.empty()) continue;
            decode_record(current, stores, 0, slot == 1 ? DecodeKind::first_route_point : DecodeKind::route_point,
                          DecodeShift::none, &point);
            if (!started) {
                // Only the point in slot 1 carries the route name.
                piece += "  <rte>\n";
                if (slot == 1) append_group_texts(current, piece, "    ", current.route_name);
                piece += "    <number>";
                append_int(piece, route);
                piece += "</number>\n";
                if (slot == 1) append_text_element(piece, "    ", "type", current.extras.group_type);
                started = true;
            }
            append_waypoint(current, piece, "rtept", "    ", "      ");
            out.flush_if_full();
        }
        if (started) piece += "  </rte>\n";
    }
}

// Each track of the store is a trk of its own, its segments the trksegs
// inside it.
void write_gpx_tracks(CurrentRecord& current, Stores& stores, GpxPiece& out) {
    if (stores.track_count == 0) return;
    std::string& piece = out.text;
    bool in_track = false, in_segment = false;
    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(current, stores, i, false);
        if (current.extras.new_track || !in_track) {
            if (in_segment) piece += "    </trkseg>\n";
            if (in_track) piece += "  </trk>\n";
            piece += "  <trk>\n";
            append_group_texts(current, piece, "    ", {});
            append_text_element(piece, "    ", "type", current.extras.group_type);
            in_track = true;
            in_segment = false;
        }
        if (current.segment_start || !in_segment) {
            if (in_segment) piece += "    </trkseg>\n";
            piece += "    <trkseg>\n";
            in_segment = true;
        }
        piece += "      ";
        append_position(current, piece, "trkpt");
        append_altitude_element(current, piece, "        ");
        append_time(current, piece, "        ");
        // In the schema's order: geoidheight, the texts, then what was measured.
        append_gpx_geoid_height(piece, "        ", current.extras);
        if (!current.extras.empty()) append_point_texts(current, piece, "        ", false);
        append_gpx_measured(piece, "        ", current.extras);
        piece += "      </trkpt>\n";
        out.flush_if_full();
    }
    if (in_segment) piece += "    </trkseg>\n";
    if (in_track) piece += "  </trk>\n";
}

}  // namespace

void write_gpx(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    GpxPiece piece(out);
    append_gpx_head(current, piece.text);
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(current, stores, i, DecodeKind::waypoint, DecodeShift::none);
        append_waypoint(current, piece.text, "wpt", "  ", "    ");
        piece.flush_if_full();
    }
    piece.flush();
    write_gpx_routes(current, stores, piece);
    piece.flush();
    write_gpx_tracks(current, stores, piece);
    piece.text += "</gpx>\n";
    piece.flush();
    out.close();
}

}  // namespace tesk
