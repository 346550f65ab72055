/*
 * Decodes a Street Atlas map file that has been read into memory and feeds its contents to the
 * stores. Control runs strictly forward through one ByteReader: header, counted items, then the
 * route section, so an item must be consumed to its last byte before the next one can be found. A
 * single CurrentRecord is reused throughout: an item reader fills it, builds the record name from
 * ident and comment, and pushes it. An item reader returns false only when the data ran out; true
 * also covers a record skipped for its position. The header templates and the circle counter live
 * in the run-wide street_atlas state and outlast the file.
 */
#include "streetatlas/sa_reader.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/charset.h"
#include "base/io.h"
#include "base/messages.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "base/skip_report.h"
#include "geo/coords.h"
#include "base/text_helpers.h"
#include "store/record.h"
#include "store/stores.h"
#include "store/symbols.h"

namespace tesk {

namespace {

// Longest ident kept. In item labels the surplus moves into the comment, in route section labels
// it is dropped.
constexpr std::size_t kIdentWidth = 15;
// Comment limit for item labels, applied after any ident overflow was put in front. Route section
// labels have their own limit, one character longer.
constexpr std::size_t kLabelCommentLength = 39;
constexpr std::size_t kSectionCommentLength = 40;
// Upper bound on the bytes printed for an item code the reader does not know.
constexpr std::size_t kUnknownItemDump = 300;

// The fields of a label split at ';' the way FieldSplitter does: empty fields
// between delimiters count, a delimiter at the very end opens no field.
std::vector<std::string> label_fields(std::string_view text) {
    // The result has at least one element, so callers may use index 0 unchecked. "A;;B" gives "A",
    // "" and "B"; "A;" gives only "A"; both "" and ";" give one empty field.
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t semicolon = text.find(';', start);
        if (semicolon == std::string_view::npos) {
            if (start < text.size() || fields.empty()) fields.emplace_back(text.substr(start));
            return fields;
        }
        fields.emplace_back(text.substr(start, semicolon - start));
        start = semicolon + 1;
    }
}

// The texts of the file are C strings: a NUL byte ends them.
std::string c_text(const std::string& bytes) {
    const std::size_t nul = bytes.find('\0');
    return nul == std::string::npos ? bytes : bytes.substr(0, nul);
}

// The length comes from the file, so it is compared with the remaining bytes before the string is
// sized. Otherwise a damaged four-byte length could ask for gigabytes of memory.
bool read_bytes(ByteReader& in, std::size_t n, std::string& out) {
    if (n > in.remaining()) return false;
    out.assign(n, '\0');
    return in.bytes(out.data(), n);
}

// A text with a one-byte length in front (names and labels of items).
bool read_short_text(ByteReader& in, std::string& out) {
    uint8_t n = 0;
    if (!in.u8(n) || !read_bytes(in, n, out)) return false;
    // The full n bytes have been consumed by now, so cutting at a NUL shortens the text without
    // moving the read position of the next field.
    out = c_text(out);
    return true;
}

// A text with a four-byte length in front (the route section).
bool read_long_text(ByteReader& in, std::string& out) {
    uint32_t n = 0;
    if (!in.u32le(n) || !read_bytes(in, n, out)) return false;
    out = c_text(out);
    return true;
}

// Steps over a text that is not kept; its length must still be read, as it decides where the next
// field starts.
bool skip_long_text(ByteReader& in) {
    uint32_t n = 0;
    return in.u32le(n) && in.skip(n);
}

// Longitude words count west as positive, hence the minus sign. The word 2139095041 (2^31 -
// 8388607) decodes to 1: as a latitude that is 1 degree north, as a longitude it becomes -1, 1
// degree west. The hemispheres are set last because they must follow the new coordinates.
void set_position(CurrentRecord& current, uint32_t lat_word, uint32_t lon_word) {
    current.latitude = sa_to_degrees(lat_word);
    current.longitude = -sa_to_degrees(lon_word);
    set_hemispheres(current);
}

// "%c;0;%s;%s" of the record type, ident and comment, upper-cased and trimmed.
void set_record_name(CurrentRecord& current, char type) {
    // Reads ident and comment from the record, so both must be final before the call. The type 'W'
    // with ident HOME and comment LAKE gives "W;0;HOME;LAKE".
    current.record_name = stored_name(format_text("%c;0;%s;%s", type, current.ident.c_str(), current.comment.c_str()));
    trim_blanks(current.record_name);
}

// The head every item starts with: position, item number, flags and a name
// text that is not used. Sets the position of the current record.
bool read_head(CurrentRecord& current, ByteReader& in) {
    uint32_t lat = 0, lon = 0;
    uint16_t number = 0, flags = 0;
    std::string name;
    // Number, flags and name are read only to move past them; no reader here uses their values.
    if (!in.u32le(lat) || !in.u32le(lon) || !in.u16le(number) || !in.u16le(flags) || !read_short_text(in, name))
        return false;
    set_position(current, lat, lon);
    return true;
}

// A position beyond the globe (the words of a damaged file) is no record:
// it is counted for the file's summary and not stored.
bool out_of_range(CurrentRecord& current) {
    // Item readers call this after their last field has been read and then return true, so the
    // next item is still found at the right place. Track points are tested one by one instead.
    if (position_valid(current.latitude, current.longitude)) return false;
    count_skipped_record();
    return true;
}

// Route points are pushed twice: into the route, and (with the record name
// as it was before push_route added the route name) as a waypoint.
void push_route_point_and_waypoint(CurrentRecord& current, Stores& stores) {
    // Saved before push_route changes it, since the waypoint must carry the plain name.
    const std::string name = current.record_name;
    push_route(current, stores);
    current.record_name = name;
    push_waypoint(current, stores);
}

bool read_map_text(CurrentRecord& current, Stores& stores, ByteReader& in) {
    std::string label;
    if (!read_head(current, in) || !in.skip(4) || !read_short_text(in, label)) return false;
    if (out_of_range(current)) return true;
    current.record_type = 'W';
    // A text item brings no symbol of its own, so the label may supply one as its third field:
    // "HOME;LAKE;18;1" sets symbol 18 and display 1.
    split_sa_label(current, label, false, true, false);
    set_record_name(current, 'W');
    push_waypoint(current, stores);
    return true;
}

// A label "(rr:pp)..." written for point pp of route rr. Returns false for any
// other label, including malformed numbers, which are read as plain labels.
bool route_point_prefix(const std::string& label, long& route, long& point) {
    // The closing bracket must stand at index 6, but the colon may move within the brackets.
    // "(02:05)" has it at index 3 and gives route 2, point 5; "(123:4)" has it at index 4 and
    // gives route 123, point 4. A colon found at index 6 or later belongs to the text and does not
    // count.
    if (label.size() < 7 || label[0] != '(' || label[6] != ')') return false;
    const std::size_t colon = label.find(':', 1);
    if (colon == std::string::npos || colon >= 6) return false;
    route = leading_long(std::string_view(label).substr(1, colon - 1));
    point = leading_long(std::string_view(label).substr(colon + 1, 6 - colon - 1));
    // Points are numbered from 1 in labels, so 0 is rejected; route 0 is accepted.
    return route >= 0 && point >= 1;
}

bool read_map_symbol(CurrentRecord& current, Stores& stores, ByteReader& in) {
    uint16_t object = 0;
    int16_t object_size = 0, object_color = 0, text_size = 0, text_color = 0, text_alignment = 0;
    std::string label;
    if (!read_head(current, in) || !in.u16le(object) || !in.i16le(object_size) || !in.i16le(object_color) ||
        !in.i16le(text_size) || !in.i16le(text_color) || !in.i16le(text_alignment) || !read_short_text(in, label))
        return false;
    if (out_of_range(current)) return true;
    CurrentRecord& r = current;
    // Only the low byte of the object word selects the symbol. The raw byte is kept beside the
    // translated symbol.
    r.sa_object = static_cast<int16_t>(object & 0xFF);
    r.symbol = static_cast<int16_t>(symbol_from_sa(object & 0xFF));
    r.object_size = object_size;
    r.object_color = object_color;
    r.text_size = text_size;
    r.text_color = text_color;
    r.text_alignment = text_alignment;
    // Stands only for a label without ';'. As soon as the label has one, split_sa_label sets
    // display itself.
    r.display = 3;
    r.record_type = 'W';

    long route = 0, point = 0;
    if (route_point_prefix(label, route, point)) {
        stores.route_number = static_cast<int>(route > 1000 ? 1000 : route);
        // The label counts points from 1, the store from 0.
        stores.route_point_index = static_cast<int>(point - 1);
        // Only a route's first point names the route.
        if (point != 1) r.route_name.clear();
        // The seven characters of the prefix are cut off before the split. Since the symbol comes
        // from the item, the third field is display and the fourth the route name:
        // "(02:01)HOME;LAKE;1;TOUR" gives display 1 and route name TOUR. For later points a fourth
        // field is ignored.
        split_sa_label(current, std::string_view(label).substr(7), point == 1, false, true);
        set_record_name(current, 'W');
        push_route_point_and_waypoint(current, stores);
        return true;
    }
    split_sa_label(current, label, false, false, true);
    // The split has already upper-cased the ident, so the comparison must ignore case. Such a
    // symbol goes to the icon store only, not to the waypoints.
    if (equals_nocase(r.ident, "Icon")) {
        r.record_type = 'I';
        // Icons carry a number where other records have 0. It is derived from the count before the
        // push, so the first icon in an empty store gets 20001.
        r.record_name = stored_name(format_text("%c;%ld;%s;%s", 'I', stores.icon_count() + 20001, r.ident.c_str(),
                                             r.comment.c_str()));
        push_icon(current, stores);
        return true;
    }
    set_record_name(current, 'W');
    push_waypoint(current, stores);
    return true;
}

bool read_map_note(CurrentRecord& current, Stores& stores, ByteReader& in) {
    std::string text;
    if (!read_head(current, in) || !in.skip(10) || !read_short_text(in, text)) return false;
    if (out_of_range(current)) return true;
    current.record_type = 'W';
    split_sa_label(current, text, false, true, true);
    // Built here and not through set_record_name, because control characters have to be replaced
    // before stored_name sees the text. The replacement touches the record name only; ident and
    // comment keep theirs.
    std::string name = format_text("W;0;%s;%s", current.ident.c_str(), current.comment.c_str());
    // Line breaks of a note must not break the stored record.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20) c = '-';
    current.record_name = stored_name(name);
    push_waypoint(current, stores);
    return true;
}

// The points of a line or an area; each is one track point, the first one
// starting a new segment. Points read before the file ends stay stored.
bool read_track_points(CurrentRecord& current, Stores& stores, ByteReader& in, int16_t count) {
    bool segment_start = true;  // passes to the next point when the first is skipped
    // A zero or negative count runs no pass and is a complete item without points. If the first of
    // four points is out of range, the second becomes the 'N' record and the last two 'T'.
    for (int i = 0; i < count; ++i) {
        uint32_t lat = 0, lon = 0;
        if (!in.u32le(lat) || !in.u32le(lon)) return false;
        CurrentRecord& r = current;
        // Track points carry no text, so their names come out as the type followed by empty
        // fields.
        r.ident.clear();
        r.comment.clear();
        set_position(current, lat, lon);
        if (out_of_range(current)) continue;
        r.record_type = segment_start ? 'N' : 'T';
        segment_start = false;
        set_record_name(current, r.record_type);
        push_track(current, stores);
    }
    return true;
}

// The position from the item head is not range-checked here, because the points overwrite it.
// Colour, width and style are set before the points are read so that the record holds them at
// every push.
bool read_map_line(CurrentRecord& current, Stores& stores, ByteReader& in) {
    int16_t color = 0, width = 0, style = 0, count = 0;
    if (!read_head(current,
                   in) || !in.i16le(color) || !in.i16le(width) || !in.i16le(style) || !in.i16le(count)) return false;
    current.track_line_color = color;
    current.track_line_width = width;
    current.track_line_style = style;
    return read_track_points(current, stores, in, count);
}

// An area is stored as a plain track of its listed points. Nothing is added to close the outline,
// and the line style stays as the reset before the item left it.
bool read_map_area(CurrentRecord& current, Stores& stores, ByteReader& in) {
    int16_t color = 0, width = 0, count = 0;
    if (!read_head(current,
                   in) || !in.skip(4) || !in.i16le(color) || !in.i16le(width) || !in.skip(6) || !in.i16le(count))
        return false;
    current.track_line_color = color;
    current.track_line_width = width;
    return read_track_points(current, stores, in, count);
}

bool read_map_circle(CurrentRecord& current, Stores& stores, ByteReader& in) {
    int16_t outline = 0, fill = 0, line_color = 0, line_width = 0, unused = 0, fill_color = 0, line_style = 0;
    uint32_t centre_lat = 0, centre_lon = 0, rim_lat = 0, rim_lon = 0;
    // The record's position is the one from the item head; the centre words further on serve only
    // to work out the radius. The two fields read into the same variable are discarded, but must
    // be consumed to keep the later ones in step.
    if (!read_head(current,
                   in) || !in.i16le(outline) || !in.i16le(fill) || !in.i16le(line_color) || !in.i16le(line_width) ||
        !in.i16le(unused) || !in.i16le(fill_color) || !in.i16le(line_style) || !in.i16le(unused) ||
        !in.u32le(centre_lat) || !in.u32le(centre_lon) || !in.u32le(rim_lat) || !in.u32le(rim_lon))
        return false;
    if (out_of_range(current)) return true;
    CurrentRecord& r = current;
    // Counted only after the range check, so a skipped circle uses up no number. The seventh
    // circle is PROX07, the hundredth PROX100, and the numbering continues across the files of a
    // run.
    ++street_atlas.circle_count;
    r.ident = format_text("PROX%02d", street_atlas.circle_count);
    if (r.ident.size() > kIdentWidth) r.ident.resize(kIdentWidth);
    r.comment.clear();
    r.record_type = 'P';
    r.prox_outline = outline;
    r.prox_fill = fill;
    r.prox_line_color = line_color;
    r.prox_line_width = line_width;
    r.prox_fill_color = fill_color;
    r.prox_line_style = line_style;
    // The radius is the distance from the centre to a point on the rim. A rim one arc minute north
    // of the centre gives about 1855.6 metres.
    r.proximity_distance = static_cast<float>(sa_distance_metres(sa_to_degrees(centre_lat), -sa_to_degrees(centre_lon),
                                                                 sa_to_degrees(rim_lat), -sa_to_degrees(rim_lon)));
    set_record_name(current, 'P');
    push_proximity(current, stores);
    return true;
}

// No item length is read with the code, so the start of the next item cannot be found after an
// unknown one. The caller therefore gives up on the file, route section included.
void report_unknown_item(ByteReader& in, uint16_t code) {
    report_damaged_input("Found a new SA Item: 0x%04x\n", code);
    uint8_t byte = 0;
    for (std::size_t i = 0; i < kUnknownItemDump && in.u8(byte); ++i) std::fprintf(stderr, "%02x  ", byte);
    std::fputc('\n', stderr);
}

// One point record of the route section: longitude and latitude words at its
// start, in .SA6 files a 32-bit value at its end.
struct SectionPoint {
    // Longitude comes first here, the reverse of the item heads.
    uint32_t lon = 0, lat = 0;
    int32_t sa6_value = 0;
};

bool read_section_point(ByteReader& in, SaKind kind, SectionPoint& point) {
    std::string bytes;
    // The record is taken as a whole before its fields are decoded, so the inner reads cannot run
    // short. For .SA6 they add up exactly: 4 + 4 + 20 + 4 = 32 bytes. For the other kinds, the
    // bytes after the two coordinates are passed over.
    if (!read_bytes(in, sa_point_record_size(kind), bytes)) return false;
    ByteReader record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    record.u32le(point.lon);
    record.u32le(point.lat);
    if (kind == SaKind::sa6) {
        record.skip(20);
        record.i32le(point.sa6_value);
    }
    return true;
}

// "ident;comment": at most 15 and 40 characters.
void set_section_label(CurrentRecord& current, const std::string& label) {
    // Cleared first because the record still holds the previous point's texts, and an empty label
    // returns early. Fields after the second are ignored.
    current.ident.clear();
    current.comment.clear();
    if (label.empty()) return;
    const std::vector<std::string> fields = label_fields(label);
    current.ident = fields[0].substr(0, kIdentWidth);
    if (fields.size() > 1) current.comment = fields[1].substr(0, kSectionCommentLength);
}

// Leaves ident, comment and route name alone; the caller sets those before the push.
void prepare_section_point(CurrentRecord& current, const SectionPoint& point) {
    current.record_type = 'W';
    set_position(current, point.lat, point.lon);
    current.symbol = static_cast<int16_t>(settings.default_garmin_symbol);
    current.display = 1;
}

void push_section_point(CurrentRecord& current, Stores& stores) {
    // A point beyond the globe is left out of both route and waypoints, yet the callers still
    // count it in records_read.
    if (out_of_range(current)) return;
    current.record_name = format_text("%c;0;%s;%s", 'W', current.ident.c_str(), current.comment.c_str());
    push_route_point_and_waypoint(current, stores);
}

void report_cut_route_section(const std::string& path) {
    report_damaged_input("File %s ends inside its route section, the rest is skipped\n", path.c_str());
}

// The route section of .SA4 to .SA6 files: start, end, then the via points;
// stored as route 0 in the order start, via points, end.
void read_route_section(CurrentRecord& current, Stores& stores, ByteReader& in, SaKind kind, const std::string& path) {
    if (in.remaining() == 0) return;  // no route section at all
    auto& header = street_atlas.route_section_header;
    // Goes straight into the run-wide template, so the file's section header is kept even when no
    // route follows it.
    if (!in.bytes(header.data(), header.size())) return report_cut_route_section(path);
    if (in.remaining() == 0) return;
    CurrentRecord& r = current;

    SectionPoint start;
    if (!read_section_point(in, kind, start)) return report_cut_route_section(path);
    // A zero longitude word would decode to about 256 degrees, which no real start can have, so it
    // can serve as the empty mark.
    if (start.lon == 0) return;  // an empty route section
    std::string route_name, label;
    if (!read_long_text(in, route_name) || !read_long_text(in, label)) return report_cut_route_section(path);
    prepare_section_point(current, start);
    r.route_name = route_name;
    trim_blanks(r.route_name);
    set_section_label(current, label);
    // Only the start gets a substitute name here; via points are named in their loop, and an end
    // point without a label keeps an empty ident.
    if (r.ident.empty()) r.ident = "START";
    stores.route_number = 0;
    stores.route_point_index = 0;
    push_section_point(current, stores);
    ++stores.records_read;

    SectionPoint end;
    if (!read_section_point(in, kind, end) || !read_long_text(in, label) || !skip_long_text(in))
        return report_cut_route_section(path);
    prepare_section_point(current, end);
    set_section_label(current, label);
    // The end point precedes the via points in the file but must be stored after them. It is
    // copied because the loop below overwrites the current record.
    const CurrentRecord end_point = r;

    bool complete = true;
    uint32_t via_count = 0;
    if (!in.u32le(via_count)) complete = false;
    // The count is not checked in advance. A pass consumes at least 28 bytes or fails, so an
    // inflated count stops at the end of the data. Via points pushed before that stay stored.
    for (uint32_t k = 1; complete && k <= via_count; ++k) {
        SectionPoint via;
        if (!read_section_point(in, kind, via) || !read_long_text(in, label) || !skip_long_text(in)) {
            complete = false;
            break;
        }
        prepare_section_point(current, via);
        if (kind == SaKind::sa6) r.sa6_value = via.sa6_value;
        set_section_label(current, label);
        if (equals_nocase(r.ident, "No Name")) r.ident = "STOP";
        // Upper-casing comes before the test for STOP, so that "stop" in the file also counts as
        // unnamed.
        r.ident = to_upper(r.ident);
        r.comment = to_upper(r.comment);
        const bool unnamed = r.ident.empty() || r.ident == "STOP";
        // For an ident such as S00002 this is the number after the S; for idents without that
        // first letter it is 0, which leaves them as they are.
        const long number = r.ident.size() > 1 && r.ident[0] == 'S' ? leading_long(r.ident.substr(1)) : 0;
        // Renames unnamed points and those numbered below their place in the list. At k = 3,
        // S00002 becomes S00003 and keeps its comment, while S00007 stays. An unnamed point
        // becomes S00003 too, but its comment is replaced by a blank.
        if (unnamed || (number != 0 && number < static_cast<long>(k))) {
            r.ident = format_text("S%05u", k);
            if (unnamed) r.comment.assign(1, ' ');
        }
        push_section_point(current, stores);
        ++stores.records_read;
    }
    if (!complete) report_cut_route_section(path);

    // The end point goes last, whether or not the via list was complete.
    r.ident = end_point.ident;
    r.comment = end_point.comment;
    r.latitude = end_point.latitude;
    r.longitude = end_point.longitude;
    r.date_text = end_point.date_text;
    r.record_type = end_point.record_type;
    // Puts back the value from before the loop, so that the end point does not inherit the one of
    // the last .SA6 via point.
    r.sa6_value = end_point.sa6_value;
    r.symbol = static_cast<int16_t>(settings.default_garmin_symbol);
    r.display = 1;
    set_hemispheres(current);
    push_section_point(current, stores);
    ++stores.records_read;
}

}  // namespace

// The flags decide which fields the label is taken to have: with_symbol inserts a symbol before
// display, with_route_name expects a route name after it. Whatever the label does not supply stays
// as the caller set it, so callers fill in their own defaults first.
void split_sa_label(CurrentRecord& current, std::string_view text, bool with_route_name, bool with_symbol,
                    bool display_default) {
    CurrentRecord& r = current;
    // An empty label is a blank ident; a label without ';' has a blank comment.
    const std::string blank(1, ' ');
    std::string ident_text = blank;
    std::string comment_text = blank;
    // A route name comes only from the label of a route's first point.
    if (with_route_name) r.route_name.clear();
    if (!text.empty()) {
        std::vector<std::string> f = label_fields(text);
        ident_text = std::move(f[0]);
        // Tests the text and not the field count: "HOME;" yields a single field but has a
        // separator, so display is still set.
        if (text.find(';') != std::string_view::npos) {
            if (f.size() > 1) comment_text = std::move(f[1]);
            r.display = 0;
            std::size_t k = 2;
            // An empty third field ends the interpretation: fields behind it, the route name
            // included, are not looked at.
            if (f.size() > k && !f[k].empty()) {
                // k moves on only when a symbol was read, so display is the fourth field with a
                // symbol and the third without. "HOME;LAKE;18;0" gives symbol 18 and display 0;
                // with the last field missing, display would be 1.
                if (with_symbol) r.symbol = static_cast<int16_t>(leading_long(f[k++]));
                r.display = static_cast<int16_t>(f.size() > k && !f[k].empty() ? leading_long(f[k]) : 1);
                ++k;
                if (with_route_name) {
                    r.route_name = f.size() > k ? std::move(f[k]) : blank;
                    trim_blanks(r.route_name);
                }
            } else {
                // With display_default set, the symbol already in the record survives, which is
                // how a symbol item keeps the one translated from its object code.
                if (!display_default) r.symbol = static_cast<int16_t>(settings.default_garmin_symbol);
                r.display = 1;
            }
        }
    }
    if (ident_text.size() > kIdentWidth) {
        // What does not fit the ident goes in front of the comment.
        std::string overflow = ident_text.substr(kIdentWidth);
        overflow += ' ';
        overflow += comment_text;
        comment_text = std::move(overflow);
        ident_text.resize(kIdentWidth);
    }
    r.ident = format_text("%-15s", to_upper(ident_text).c_str());
    // Cut after the overflow was joined on, so a long ident pushes the end of the comment out.
    std::string comment = to_upper(comment_text).substr(0, kLabelCommentLength);
    r.comment = comment.empty() ? blank : std::move(comment);
    trim_blanks(r.ident);
    trim_blanks(r.comment);
}

// Serves the four file kinds alike. The version word must be one of the two known values, but it
// is not compared with the kind the caller expects.
long read_sa3_header(ByteReader& in, const std::string& path) {
    uint16_t version = 0;
    if (!in.u16le(version) || (version != kSaVersion3 && version != kSaVersion4)) {
        report_damaged_input("File %s is not a valid DeLorme .SA file\n", path.c_str());
        return -1;
    }
    // The template changes only when the whole header could be read.
    SaHeaderTemplate h = street_atlas.header;
    h.version = version;
    uint16_t count = 0;
    if (!in.bytes(h.byte_order_mark.data(), 4) || !read_short_text(in, h.creator) || !in.u32le(h.centre_lat) ||
        !in.u32le(h.centre_lon) || !in.u16le(h.magnitude) || !in.bytes(h.display.data(), h.display.size()) ||
        !in.u16le(h.word_after_display) || !in.bytes(h.eight_bytes.data(), 8) || !in.u16le(h.grid) ||
        !in.bytes(h.block.data(), h.block.size()) || !in.u16le(count)) {
        report_damaged_input("File %s ends inside its header: not a valid DeLorme .SA file\n", path.c_str());
        return -1;
    }
    street_atlas.header = h;
    // The count is an unsigned 16-bit value, so it cannot be mistaken for -1. Zero is valid; the
    // route section is still read then.
    return count;
}

void read_sa_items(CurrentRecord& current, Stores& stores, ByteReader& in, long count, SaKind kind,
                   const std::string& path) {
    // Counts from 1 because i appears in the message about a cut file.
    for (long i = 1; i <= count; ++i) {
        // Without this, colours, symbol or texts of one item would carry over into the next, as
        // the readers set only the fields their item has.
        reset_record_details(current);  // a map file gives no Garmin class
        uint16_t code = 0;
        bool complete = in.u16le(code);
        if (complete) {
            switch (code) {
                case kSaText: complete = read_map_text(current, stores, in); break;
                case kSaSymbol: complete = read_map_symbol(current, stores, in); break;
                case kSaNote: complete = read_map_note(current, stores, in); break;
                case kSaLine: complete = read_map_line(current, stores, in); break;
                case kSaArea: complete = read_map_area(current, stores, in); break;
                case kSaCircle: complete = read_map_circle(current, stores, in); break;
                default: report_unknown_item(in, code); return;
            }
        }
        if (!complete) {
            report_damaged_input("File %s ends inside item %ld of %ld, the rest is skipped\n", path.c_str(), i, count);
            return;
        }
        // Counts items, not stored records: a line with 500 points adds one, and so does an item
        // skipped for its position.
        ++stores.records_read;
    }
    // Reached only when the counted items were read completely, since the section has no marker to
    // search for and starts right behind the last item.
    if (kind != SaKind::sa3) read_route_section(current, stores, in, kind, path);
}

namespace {

// A rejected header ends the reading before anything is stored; read_sa3_header has already
// reported it.
void read_street_atlas_file(CurrentRecord& current, Stores& stores, SaKind kind) {
    const std::string data = read_all(run.input_file);
    ByteReader in(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    const long count = read_sa3_header(in, run.input_path);
    if (count < 0) return;
    read_sa_items(current, stores, in, count, kind, run.input_path);
}

}  // namespace

// The kind matters in two places only: .SA3 has no route section, and .SA6 has longer point
// records with an extra value. .SA4 and .SA5 are read identically.
void read_sa3_file(Session& session) { read_street_atlas_file(session.record, session.stores, SaKind::sa3); }
void read_sa4_file(Session& session) { read_street_atlas_file(session.record, session.stores, SaKind::sa4); }
void read_sa5_file(Session& session) { read_street_atlas_file(session.record, session.stores, SaKind::sa5); }
void read_sa6_file(Session& session) { read_street_atlas_file(session.record, session.stores, SaKind::sa6); }

}  // namespace tesk
