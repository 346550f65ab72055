#include "formats/clg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/charset.h"
#include "base/output.h"
#include "base/io.h"
#include "base/messages.h"
#include "base/run_state.h"
#include "base/skip_report.h"
#include "base/text_helpers.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/route_parts.h"
#include "store/stores.h"

namespace tesk {

namespace {

// The archive layout (all integers little-endian):
//   file          u16 route count, then the route objects
//   route object  class tag; u8 length and the name; u16 point count; the point objects
//   point object  class tag; u8 length and the name; u8 length and the comment;
//                 i32 latitude and i32 longitude in 1/60000 degree, north and west positive
// The first object of a class carries a new-class tag (0xFFFF, u16 schema 0,
// u16 name length 4, the class name); every later one refers back to its class
// by index: 0x8001 for the route class, 0x8003 for the point class (the index
// counts the classes and the first route object of the archive).
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassReferenceBit = 0x8000;
constexpr uint16_t kRouteClassReference = 0x8001;
constexpr uint16_t kPointClassReference = 0x8003;
constexpr char kRouteClassName[] = "CRte";
constexpr char kPointClassName[] = "CWpt";
constexpr double kRawUnitsPerDegree = 60000.0;

constexpr std::size_t kRouteNameLimit = 40;
constexpr std::size_t kIdentLimit = 15;
constexpr std::size_t kCommentLimit = 40;
constexpr std::size_t kTextLengthLimit = 255;  // one length byte

// A catalogue counts its routes, and the points of each, in 16 bits.
constexpr long kCatalogueCountLimit = 65535;

// A class tag: a new-class tag with its class name, or a reference to a class
// already named. Anything else (a reference to an earlier object, or bytes that
// are no tag at all) is not part of a catalogue.
bool read_class_tag(ByteReader& in) {
    uint16_t tag = 0;
    if (!in.u16le(tag)) return false;
    if (tag == kNewClassTag) {
        uint16_t schema = 0, name_length = 0;
        return in.u16le(schema) && in.u16le(name_length) && in.skip(name_length);
    }
    return (tag & kClassReferenceBit) != 0;
}

bool read_counted_text(ByteReader& in, std::string& text) {
    uint8_t length = 0;
    if (!in.u8(length)) return false;
    text.assign(length, '\0');
    return in.bytes(text.data(), length);
}

// Stored records are ';'-separated texts and every output is line-based, so a
// ';' or a control character inside a name would split the record or the line.
void blank_out_separators(std::string& text) {
    for (char& c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ';' || u < 32 || u == 127) c = ' ';
    }
}

std::string point_ident(std::string name) {
    blank_out_separators(name);
    std::string ident;
    for (char c : name)
        if (c != ' ' && c != '#') ident += c;
    if (ident.size() > kIdentLimit) ident.resize(kIdentLimit);
    trim_blanks(ident);
    return ident;
}

std::string point_comment(std::string comment) {
    blank_out_separators(comment);
    if (comment.size() > kCommentLimit) comment.resize(kCommentLimit);
    trim_blanks(comment);
    for (char& c : comment)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return comment;
}

std::string route_name_of(std::string name) {
    blank_out_separators(name);
    if (name.size() > kRouteNameLimit) name.resize(kRouteNameLimit);
    return name;
}

bool plausible_raw_position(int32_t raw_latitude, int32_t raw_longitude) {
    const int64_t lat = raw_latitude, lon = raw_longitude;
    return lat >= -90 * 60000LL && lat <= 90 * 60000LL && lon >= -180 * 60000LL && lon <= 180 * 60000LL;
}

// Routes of a catalogue are numbered on from the highest route already held,
// so that a second catalogue (or routes read before it) is not overwritten.
int highest_route_in_use(Stores& stores) { return std::max(stores.routes.highest_number(), 0); }

void store_route_point(CurrentRecord& current, Stores& stores, const std::string& ident, const std::string& comment) {
    current.record_name = format_text("%c;0;%s;%s", 'W', ident.c_str(), comment.c_str());
    convert_to_utf8_in_place(current.record_name, charsets.input);
    const std::string saved = current.record_name;
    push_route(current, stores);
    current.record_name = saved;  // push_route appended the route name to the first point
    push_waypoint(current, stores);
}

void report_damage(long route) {
    report_damaged_input("File %s is damaged in route %ld; the rest of the file is not read\n",
                 run.input_path.c_str(), route);
}

// Text for a length byte: at most 255 bytes.
void put_counted_text(Output& out, std::string text) {
    if (text.size() > kTextLengthLimit) text.resize(kTextLengthLimit);
    out.put_u8(static_cast<uint8_t>(text.size()));
    out.write(text.data(), text.size());
}

void put_new_class_tag(Output& out, const char* class_name) {
    out.put_u16le(kNewClassTag);
    out.put_u16le(0);  // schema
    out.put_u16le(4);
    out.write(class_name, 4);
}

// Degrees to the file's 1/60000 degree, to the nearest unit.
int32_t raw_units(double degrees) {
    if (!std::isfinite(degrees)) return 0;
    return static_cast<int32_t>(std::llround(degrees * kRawUnitsPerDegree));
}

}  // namespace

void read_clg(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    if (!run.input_file) return;
    const std::string data = read_all(run.input_file);
    ByteReader in(reinterpret_cast<const uint8_t*>(data.data()), data.size());

    // A catalogue's route count is followed directly by the new-class tag of
    // its first route, so its second word is 0xFFFF.
    uint16_t route_count = 0, second_word = 0;
    const bool has_count = in.u16le(route_count);
    // An empty catalogue is its route count 0 alone (as the writer makes it).
    if (has_count && route_count == 0 && in.remaining() == 0) return;
    if (!has_count || !in.u16le(second_word) || second_word != kNewClassTag) {
        report_damaged_input("File %s is not a valid routes.clg file\n", run.input_path.c_str());
        return;
    }
    in = ByteReader(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    in.u16le(route_count);

    const int first_number = highest_route_in_use(stores) + 1;
    for (long a = 1; a <= route_count; ++a) {
        const int number = first_number + static_cast<int>(a) - 1;
        stores.in_route = true;
        stores.route_number = number;
        stores.route_point_index = 0;

        std::string name;
        uint16_t point_count = 0;
        if (!read_class_tag(in) || !read_counted_text(in, name) || !in.u16le(point_count)) {
            report_damage(a);
            break;
        }
        current.route_name = route_name_of(name);
        convert_to_utf8_in_place(current.route_name, charsets.input);

        bool damaged = false;
        for (long k = 1; k <= point_count; ++k) {
            reset_record_details(current);
            std::string point_name, comment;
            int32_t raw_latitude = 0, raw_longitude = 0;
            if (!read_class_tag(in) || !read_counted_text(in, point_name) || !read_counted_text(in, comment) ||
                !in.i32le(raw_latitude) || !in.i32le(raw_longitude)) {
                damaged = true;
                break;
            }
            const std::string ident = point_ident(point_name);
            if (!plausible_raw_position(raw_latitude, raw_longitude)) {
                count_skipped_record();
                continue;
            }
            current.latitude = raw_latitude * (1.0 / kRawUnitsPerDegree);
            current.longitude = raw_longitude * (-1.0 / kRawUnitsPerDegree);
            set_hemispheres(current);
            current.ident = ident;
            current.comment = point_comment(comment);
            ++stores.records_read;
            store_route_point(current, stores, current.ident, current.comment);
        }
        if (damaged) {
            report_damage(a);
            break;
        }
    }
    // The catalogue's last route ends with the file: waypoint lines of a later
    // input must not be taken as more points of it.
    stores.in_route = false;
    stores.route_point_index = 0;
}

void write_clg(Session& session) {
    Stores& stores = session.stores;
    CurrentRecord& current = session.record;
    Output out;
    if (!open_output(out)) return;
    count_route_points(stores);
    std::vector<StoredRoute> routes =
        routes_within(stores, RouteLimits{kCatalogueCountLimit, -1, kTextLengthLimit}, run.current_output_name);
    if (static_cast<long>(routes.size()) > kCatalogueCountLimit) {
        std::fprintf(stderr, "%s holds at most %ld routes: the last %ld are not written\n",
                     run.current_output_name.c_str(), kCatalogueCountLimit,
                     static_cast<long>(routes.size()) - kCatalogueCountLimit);
        routes.resize(static_cast<std::size_t>(kCatalogueCountLimit));
        run.write_failed = true;
    }
    const long routes_written = static_cast<long>(routes.size());

    bool route_class_written = false, point_class_written = false;
    for (const StoredRoute& route : routes) {
        const int r = route.number;
        const long count = route.point_count();
        bool head_written = false;
        for (long k = 1; k <= route.slots(); ++k) {
            const std::string& slot = route.point(k);
            if (slot.empty()) continue;
            if (!head_written) {
                // Only a route's first slot carries its name. A route whose first
                // slot is empty is written with its points numbered from 1 and no
                // name, so that the catalogue stays readable.
                if (k == 1) {
                    decode_record(current, stores, r, DecodeKind::first_route_point, DecodeShift::none, &slot);
                } else {
                    decode_record(current, stores, r, DecodeKind::route_point, DecodeShift::none, &slot);
                    current.route_name.clear();
                }
                if (!route_class_written) {
                    out.put_u16le(static_cast<uint16_t>(routes_written));
                    put_new_class_tag(out, kRouteClassName);
                    route_class_written = true;
                } else {
                    out.put_u16le(kRouteClassReference);
                }
                put_counted_text(out, current.route_name);
                out.put_u16le(static_cast<uint16_t>(count));
                head_written = true;
            } else {
                decode_record(current, stores, r, DecodeKind::route_point, DecodeShift::none, &slot);
            }
            if (!point_class_written) {
                put_new_class_tag(out, kPointClassName);
                point_class_written = true;
            } else {
                out.put_u16le(kPointClassReference);
            }
            std::string ident = current.ident, comment = current.comment;
            trim_blanks(ident);
            trim_blanks(comment);
            put_counted_text(out, ident);
            put_counted_text(out, comment);
            out.put_i32le(raw_units(current.latitude));
            out.put_i32le(raw_units(-current.longitude));
        }
    }
    // Without routes the catalogue is its route count 0 alone.
    if (!route_class_written) out.put_u16le(0);
    out.close();
}

}  // namespace tesk
