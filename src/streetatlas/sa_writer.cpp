/*
 * Turns the stored icons, waypoints, proximities, tracks and routes into one binary Street Atlas
 * file of the requested kind. The routes are gathered first, then the items are counted, and
 * SaWriter emits header, items, route section (not for .SA3) and trailer in a single forward pass.
 * Because the header states the count before the items follow, item_count() and the writing
 * branches must obey the same switches. Records travel through the shared `current`: a decode call
 * fills it and the item methods write from it. The item number and colour counter live in
 * street_atlas, where the writer advances them without resetting them.
 */
#include "streetatlas/sa_writer.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/output.h"
#include "base/io.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "base/text_helpers.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/route_parts.h"
#include "store/stores.h"
#include "store/symbols.h"
#include "streetatlas/sa_reader.h"

namespace tesk {

namespace {

constexpr std::size_t kIdentWidth = 15;
constexpr std::size_t kMaxLabel = 255;  // the label length is one byte
// Cycled track colours run from 0 to 4 and then start over.
constexpr int kLineColours = 5;
// 1 degree of latitude in metres, as the circle rim is written.
constexpr double kDegreesPerMetre = 8.982681320349452e-06;

constexpr uint8_t kSa3Trailer[16] = {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                                     0xFF, 0x3F, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
constexpr uint8_t kSa5Trailer[9] = {0xB1, 0x7F, 0x39, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00};

// The third ';' field of a stored record: its ident.
std::string_view stored_ident(const std::string& record) {
    // A record starting "W;1;HOME;" yields "HOME". With fewer than two ';' the result is empty,
    // and an ident with no ';' after it runs to the end of the record. The view points into the
    // record, which must outlive it.
    const std::size_t a = record.find(';');
    if (a == std::string::npos) return {};
    const std::size_t b = record.find(';', a + 1);
    if (b == std::string::npos) return {};
    const std::size_t c = record.find(';', b + 1);
    return std::string_view(record).substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
}

// The routes the file being written draws, numbered as it draws them.
std::vector<StoredRoute> sa_routes;

// A map file labels route points "(rr:pp)": routes 0 to 99 of 99 points.
// Without the switches that draw routes no route is drawn, nor split.
void gather_sa_routes() {
    const Settings& s = settings;
    // When no switch draws routes, default limits are passed, so that route limits do not come
    // into play for a file that shows no routes.
    const bool drawn = s.sa_opt_rw || s.sa_opt_r || s.sa_opt_r0w || s.sa_opt_r0;
    sa_routes = routes_within(stores, drawn ? RouteLimits{kRoutePointSlots, kRouteNumbers - 1, 0} : RouteLimits{},
                              run.current_output_name);
}

const StoredRoute* sa_route(int number) {
    // Linear search by route number; null means the route is not among those gathered for this
    // file.
    for (const StoredRoute& route : sa_routes)
        if (route.number == number) return &route;
    return nullptr;
}

const std::string& route_slot(int route, long slot) {
    // A route that is absent reads like one with an empty slot. The static string lets callers
    // keep the returned reference.
    static const std::string none;
    const StoredRoute* r = sa_route(route);
    return r ? r->point(slot) : none;
}

// The idents of the stored route points, looked up for every labelled item.
struct RouteIdents {
    // Both sets hold views into the records of sa_routes, so the routes must be gathered before
    // collect() and stay unchanged while the sets are used.
    std::unordered_set<std::string_view> route_zero, other_routes;
    void collect() {
        route_zero.clear();
        other_routes.clear();
        for (const StoredRoute& route : sa_routes)
            for (const std::string& record : route.points)
                if (!record.empty()) (route.number == 0 ? route_zero : other_routes).insert(stored_ident(record));
    }
    // Zero for `which` asks about route 0, any other value about the remaining routes together.
    bool contains(const std::string& ident, int which) const {
        const auto& set = which == 0 ? route_zero : other_routes;
        return set.count(std::string_view(ident)) != 0;
    }
};

bool slot_used(int route, int slot) { return !route_slot(route, slot).empty(); }

// Counts used slots, not the highest one: a route with slots 1, 2 and 5 filled has 3 points.
int route_points(int route) {
    int n = 0;
    for (int i = 1; i <= kRoutePointSlots; ++i) n += slot_used(route, i) ? 1 : 0;
    return n;
}

// Slot 1 stores the route name as an extra field after the comment. Decoding it with the plain
// route point kind, or another slot with the first point kind, would shift the fields that follow.
void decode_route_slot(int route, int slot) {
    decode_record(0, slot == 1 ? DecodeKind::first_route_point : DecodeKind::route_point, DecodeShift::none,
                  &route_slot(route, slot));
}

// A line item drawn for one track segment, or for part of a segment too long
// for one item.
struct LinePart {
    long long points;
    // False for the continuation of a split segment, which lets track_lines() keep its colour.
    bool new_segment;
};

// The line items of the track store, from the segment lengths counted before
// the output. Points stored before the first segment start form a line of
// their own, and a segment of more than 32767 points is drawn as several lines.
std::vector<LinePart> track_line_plan() {
    // Worked example: 40000 points with segments of 100 and 39000 leave 900 leading points, so the
    // plan is 900, 100, 32767 and 6233, the last part being the only one with new_segment false.
    std::vector<LinePart> plan;
    const long long total = stores.track_count;
    long long planned = 0;
    auto add = [&](long long n) {
        // Clamping to what is still unplanned keeps the sum of the parts within track_count even
        // if the segment lengths add up to more. A negative n adds nothing.
        n = std::min(n, total - planned);
        bool first = true;
        while (n > 0) {
            const long long part = std::min<long long>(n, kSaMaxLinePoints);
            plan.push_back({part, first});
            first = false;
            n -= part;
            planned += part;
        }
    };
    const auto& lengths = stores.segment_lengths;
    // Entry 0 is not a segment, hence one less than the table's size; an empty table gives no
    // segments.
    const long long segments =
        std::min<long long>(stores.segment_count, lengths.empty() ? 0 : static_cast<long long>(lengths.size()) - 1);
    long long in_segments = 0;
    // Unused entries of the table are filled with -1, which must not reduce the sum.
    for (long long j = 1; j <= segments; ++j) in_segments += std::max<long long>(lengths[j], 0);
    // The leading points are found by subtraction because entry 0, which also counts them, is not
    // reset between outputs and may include earlier ones.
    add(total - in_segments);
    for (long long j = 1; j <= segments; ++j) add(lengths[j]);
    add(total - planned);  // whatever the counts missed
    return plan;
}

// For .SA3 either switch is enough for any route, while the later kinds test route 0 and the
// others separately.
bool wants_route_symbols(int kind) {
    const Settings& s = settings;
    return kind == 0 ? s.sa_opt_r0w : kind == 1 ? s.sa_opt_rw : (s.sa_opt_rw || s.sa_opt_r0w);
}

class SaWriter {
public:
    // `items` must be the count given to header(), as it becomes the budget for the items written.
    // gather_sa_routes() has to run before construction, because the ident sets are built from its
    // result.
    SaWriter(Output& out, SaKind kind, long items) : out_(out), kind_(kind), items_left_(items) {
        route_idents_.collect();
    }

    void header(long count);
    void icons();
    void waypoints();
    void proximities();
    void track_lines();
    void track_symbols();
    // kind: 0 route 0 in .SA4 to .SA6, 1 routes 1 to 99 there, 2 any route in .SA3.
    void route(int r, int kind);
    void route_section();
    void empty_route_section();
    void trailer();

private:
    // Claims one item from the budget and fails once it is used up. Callers ask before writing any
    // byte of an item, so a file cut at the limit ends on a whole item and still agrees with its
    // header.
    bool take_item() {
        if (items_left_ <= 0) return false;
        --items_left_;
        return true;
    }
    // Longitude changes sign here: the stores count east as positive, the map file west. Latitude
    // goes first.
    void coordinate_pair(double latitude, double longitude) {
        out_.put_u32le(degrees_to_sa(latitude));
        out_.put_u32le(degrees_to_sa(-longitude));
    }
    void item_head(uint16_t code, double latitude, double longitude, uint16_t number) {
        out_.put_u16le(code);
        coordinate_pair(latitude, longitude);
        out_.put_u16le(number);
        out_.put_u16le(kSaItemFlags);
        out_.put_u8(0);  // no name text
    }
    void symbol_item(bool route_point, int route_number, int slot);
    // Also writes the first point, so callers add just the remaining points - 1 with line_point().
    void line_start(long long points, bool for_route);
    // Takes the position from `current`, so the point must have been decoded just before.
    void line_point() { coordinate_pair(current.latitude, current.longitude); }
    // The length takes four bytes here, unlike the one-byte length of a symbol label.
    void long_text(const std::string& text) {
        out_.put_u32le(static_cast<uint32_t>(text.size()));
        out_.write(text.data(), text.size());
    }
    void zeros(std::size_t n) {
        static constexpr uint8_t kZero[16] = {};
        while (n > 0) {
            const std::size_t k = std::min(n, sizeof kZero);
            out_.write(kZero, k);
            n -= k;
        }
    }
    // The start or end point of the route section: its position twice, zero
    // bytes (four more in .SA6), then two texts.
    void section_end_point(uint32_t lat, uint32_t lon, const std::string& first, const std::string& second) {
        // Longitude comes before latitude in the route section, the reverse of coordinate_pair().
        // The values arrive converted and with the longitude's sign already changed.
        out_.put_u32le(lon);
        out_.put_u32le(lat);
        out_.put_u32le(lon);
        out_.put_u32le(lat);
        zeros(kind_ == SaKind::sa6 ? 16 : 12);
        long_text(first);
        long_text(second);
    }
    void section_header() {
        // Patches a copy, so the shared template keeps its own value for the next file.
        auto bytes = street_atlas.route_section_header;
        put_u16_at(bytes.data() + 40, kind_ == SaKind::sa6 ? 0x8E7F : 0x8E7E);
        out_.write(bytes.data(), bytes.size());
    }

    Output& out_;
    SaKind kind_;
    long items_left_;
    RouteIdents route_idents_;
};

// Fields go out strictly in file order. `count` must already be limited to kSaMaxItems, since it
// is stored in 16 bits at the end.
void SaWriter::header(long count) {
    SaHeaderTemplate& h = street_atlas.header;
    if (kind_ != SaKind::sa3) {
        // Later versions capitalise the pattern file names; the template keeps
        // these changes for the rest of the run.
        h.version = kSaVersion4;
        put_u16_at(h.display.data() + 106, 6);
        h.display[111] = 'C';
        h.display[121] = 'C';
    }
    out_.put_u16le(h.version);
    out_.write(h.byte_order_mark.data(), h.byte_order_mark.size());
    // Length byte of the eight-character text that follows.
    out_.put_u8(8);
    out_.write("tesk_win", 8);
    const Settings& s = settings;
    // A centre given in the settings is in degrees and needs converting; the template's centre is
    // already in file units.
    out_.put_u32le(s.map_centre_lat == kCentreNotSet ? h.centre_lat : degrees_to_sa(s.map_centre_lat));
    out_.put_u32le(s.map_centre_lon == kCentreNotSet ? h.centre_lon : degrees_to_sa(-s.map_centre_lon));
    out_.put_u16le(s.map_magnitude == 0 ? h.magnitude : static_cast<uint16_t>(s.map_magnitude));
    out_.write(h.display.data(), h.display.size());
    out_.put_u16le(h.word_after_display);
    out_.write(h.eight_bytes.data(), h.eight_bytes.size());
    out_.put_u16le(s.sa_no_grid ? 0 : h.grid);
    // Unlike the version and display changes above, this patch is made on a copy and does not
    // outlast the call.
    auto block = h.block;
    put_u16_at(block.data() + 18, kind_ == SaKind::sa6 ? kSaVersion4 : kSaVersion3);
    out_.write(block.data(), block.size());
    out_.put_u16le(static_cast<uint16_t>(count));
}

// Writes `current` as a labelled symbol. The label is built first because its length byte precedes
// it; route_number and slot matter only when route_point is set.
void SaWriter::symbol_item(bool route_point, int route_number, int slot) {
    if (!take_item()) return;
    const CurrentRecord& r = current;
    // Taken after the budget check, so an item that is left out uses up no number.
    const uint16_t number = street_atlas.item_number++;

    // decode_icon() sets neither ident, comment nor text mask, so `current` may still hold those
    // of an earlier record. The fixed ident and mask 5 (1 for the comment, 4 for the display)
    // reduce an icon's label to "Icon".
    std::string ident = r.record_type == 'I' ? std::string("Icon") : r.ident;
    const int mask = r.record_type == 'I' ? 5 : r.sa_text_mask;
    trim_blanks(ident);
    if (ident.size() > kIdentWidth) ident.resize(kIdentWidth);
    std::string comment = r.comment;
    trim_blanks(comment);
    std::string display = format_text("%d", r.display);

    std::string label;
    if (route_point) {
        std::string route_name = r.route_name;
        trim_blanks(route_name);
        std::string prefix = format_text("(%02d:%02d)", route_number, slot);
        // The comment is hidden by bit 2 for route points but by bit 1 for other symbols. With
        // mask 6, slot 3 of route 7 with ident CAMP gives "(07:03)CAMP;;", which ends up as
        // "(07:03)CAMP".
        if (mask & 2) comment.clear();
        if (mask & 4) display.clear();
        if (mask & 8) route_name.clear();
        if (mask & 16) prefix.clear();
        label = prefix + ident + ';' + comment + ';' + display;
        // Only slot 1 carries the route name, so it appears once per route.
        if (slot == 1) label += ';' + route_name;
    } else if (settings.sa_no_names) {
        // -n: no label at all.
    } else if (r.record_type == 'T' && kind_ == SaKind::sa3) {
        // A track point has no name: it is labelled with its item number.
        label = format_text("%-6d", static_cast<uint16_t>(number + 1));
        if (settings.sa_date_labels) label += ' ' + r.date_text;
    } else if ((!settings.sa_opt_r0w && route_idents_.contains(ident, 0)) ||
               (!settings.sa_opt_rw && route_idents_.contains(ident, 1))) {
        // The point of a route whose points are hidden keeps no label.
    } else {
        if (mask & 1) comment.clear();
        if (mask & 4) display.clear();
        label = ident + ';' + comment + ';' + display;
    }
    trim_blanks(label);
    // Removes separators left by empty trailing parts: "HOME;;" becomes "HOME", while "HOME;;2"
    // keeps both so the display text stays in third place.
    while (!label.empty() && label.back() == ';') {
        label.pop_back();
        trim_blanks(label);
    }
    // Must come before the length is written, or the one-byte length would wrap and no longer
    // match the text.
    if (label.size() > kMaxLabel) label.resize(kMaxLabel);

    item_head(kSaSymbol, r.latitude, r.longitude, number);
    out_.put_u16le(static_cast<uint8_t>(symbol_to_sa(r.symbol)));
    out_.put_i16le(r.object_size);
    out_.put_i16le(r.object_color);
    out_.put_i16le(r.text_size);
    out_.put_i16le(r.text_color);
    out_.put_i16le(r.text_alignment);
    out_.put_u8(static_cast<uint8_t>(label.size()));
    out_.write(label.data(), label.size());
}

// `current` must hold the line's first point: its position serves both as the item's position and
// as the first of the line's points.
void SaWriter::line_start(long long points, bool for_route) {
    const CurrentRecord& r = current;
    item_head(kSaLine, r.latitude, r.longitude, street_atlas.item_number++);
    out_.put_i16le(for_route ? r.route_line_color : r.track_line_color);
    out_.put_i16le(for_route ? r.route_line_width : r.track_line_width);
    out_.put_i16le(for_route ? r.route_line_style : r.track_line_style);
    // Fits 16 signed bits because track_line_plan() splits at kSaMaxLinePoints and a route has at
    // most kRoutePointSlots points.
    out_.put_i16le(static_cast<int16_t>(points));
    line_point();
}

void SaWriter::icons() {
    for (long i = 1; i <= stores.icon_count(); ++i) {
        decode_icon(i, false);
        // The icon's text mask is used for this item only.
        symbol_item(false, 0, 0);
    }
}

void SaWriter::waypoints() {
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(i, DecodeKind::waypoint, DecodeShift::none);
        symbol_item(false, 0, 0);
    }
}

void SaWriter::proximities() {
    for (long i = 1; i <= stores.proximity_count(); ++i) {
        decode_record(i, DecodeKind::proximity, DecodeShift::none);
        if (!take_item()) return;
        const CurrentRecord& r = current;
        item_head(kSaCircle, r.latitude, r.longitude, street_atlas.item_number++);
        out_.put_i16le(r.prox_outline);
        out_.put_i16le(r.prox_fill);
        out_.put_i16le(r.prox_line_color);
        out_.put_i16le(r.prox_line_width);
        out_.put_i16le(0);
        out_.put_i16le(r.prox_fill_color);
        out_.put_i16le(r.prox_line_style);
        out_.put_i16le(2);
        coordinate_pair(r.latitude, r.longitude);
        // The rim lies due north of the centre, the radius away.
        out_.put_u32le(degrees_to_sa(r.latitude + static_cast<double>(r.proximity_distance) * kDegreesPerMetre));
        // Same longitude as the centre; for a distance of 1000 the latitude above has moved by
        // about 0.00898 degrees.
        out_.put_u32le(degrees_to_sa(-r.longitude));
    }
}

void SaWriter::track_lines() {
    // Runs on across the parts. When the tracks are in a temp file the decoder ignores the index
    // and reads the next record, so each point must be decoded exactly once and in order.
    long long index = 0;
    int16_t segment_colour = 0;
    for (const LinePart& part : track_line_plan()) {
        if (!take_item()) return;
        decode_track_point(++index, false);
        if (settings.sa_cycle_colors) {
            // The counter advances before use and wraps from 4 to 0. Parts that continue a segment
            // skip this and reuse segment_colour.
            if (part.new_segment) {
                street_atlas.colour_counter = (street_atlas.colour_counter + 1) % kLineColours;
                segment_colour = static_cast<int16_t>(street_atlas.colour_counter);
            }
            // Has to stand between decoding, which sets the record's own colour, and line_start(),
            // which writes it.
            current.track_line_color = segment_colour;
        }
        line_start(part.points, false);
        for (long long k = 1; k < part.points; ++k) {
            decode_track_point(++index, false);
            line_point();
        }
    }
}

void SaWriter::track_symbols() {
    for (long long i = 1; i <= stores.track_count; ++i) {
        // Checked before decoding so that the rest of a long track is not read for nothing;
        // symbol_item() does the actual claiming.
        if (items_left_ <= 0) return;
        decode_track_point(i, false);
        symbol_item(false, 0, 0);
    }
}

// Symbols come first, then the line in a second pass that decodes the points again, because
// `current` holds one record at a time.
void SaWriter::route(int r, int kind) {
    if (wants_route_symbols(kind)) {
        for (int i = 1; i <= kRoutePointSlots; ++i) {
            if (!slot_used(r, i)) continue;
            decode_route_slot(r, i);
            symbol_item(true, r, i);
        }
    }
    const int points = route_points(r);
    // take_item() stands last so that the budget is charged only when a line is really written.
    // One point makes no line.
    if (kind != 1 || !settings.sa_opt_r || points < 2 || !take_item()) return;
    bool first = true;
    for (int i = 1; i <= kRoutePointSlots; ++i) {
        if (!slot_used(r, i)) continue;
        decode_route_slot(r, i);
        if (first)
            line_start(points, true);
        else
            line_point();
        first = false;
    }
}

// One route-0 point as the route section takes it: straight from its stored
// record, with the ident and comment of its label and the stored position.
struct SectionPoint {
    std::string label;
    uint32_t lat = 0, lon = 0;
};

// Changes `current`: split_sa_label() leaves the ident and comment there. Callers must copy any
// other decoded value they need beforehand. A record without '!' gives empty names and position 0,
// 0.
SectionPoint section_point(const std::string& record) {
    SectionPoint p;
    const std::size_t a = record.find(';');
    const std::size_t b = a == std::string::npos ? a : record.find(';', a + 1);
    const std::size_t bang = record.find('!');
    std::string names;
    // Takes the text between the second ';' and the '!'. Requiring bang > b keeps the unsigned
    // length from wrapping.
    if (b != std::string::npos && bang != std::string::npos && bang > b) names = record.substr(b + 1, bang - b - 1);
    split_sa_label(names, false, false, false);
    p.label = current.ident + ';' + current.comment + ';';
    double lat = 0, lon = 0;
    if (bang != std::string::npos) {
        const std::string_view numbers = std::string_view(record).substr(bang + 1);
        lat = leading_double(numbers);
        const std::size_t semicolon = numbers.find(';');
        if (semicolon != std::string_view::npos) lon = leading_double(numbers.substr(semicolon + 1));
    }
    p.lat = degrees_to_sa(lat);
    p.lon = degrees_to_sa(-lon);
    return p;
}

void SaWriter::route_section() {
    // Collecting the used slots closes gaps in the numbering. The caller guarantees at least one,
    // as front() and back() are used below.
    std::vector<int> slots;
    for (int i = 1; i <= kRoutePointSlots; ++i)
        if (slot_used(0, i)) slots.push_back(i);
    const std::size_t n = slots.size();

    // The optional line is an ordinary map item, so it must precede the section header and is
    // charged to the budget; item_count() tests the same conditions.
    if (kind_ != SaKind::sa3 && kind_ != SaKind::sa4 && settings.sa_opt_r0l && n > 1 && take_item()) {
        for (std::size_t k = 0; k < n; ++k) {
            decode_route_slot(0, slots[k]);
            if (k == 0)
                line_start(static_cast<long long>(n), true);
            else
                line_point();
        }
    }
    section_header();
    const bool sa6 = kind_ == SaKind::sa6;

    decode_route_slot(0, slots.front());
    // Copied before section_point() reuses `current`.
    std::string route_name = current.route_name;
    if (route_name.empty()) route_name.assign(1, ' ');  // a route without a name gets a blank
    const SectionPoint start = section_point(route_slot(0, slots.front()));
    section_end_point(start.lat, start.lon, route_name, start.label);
    // With a single point the start and the end are the same record.
    const SectionPoint end = section_point(route_slot(0, slots.back()));
    section_end_point(end.lat, end.lon, end.label, "");
    // Number of points between start and end: 5 points give 3. The test keeps the unsigned
    // subtraction from wrapping when n is 1.
    out_.put_u32le(n > 1 ? static_cast<uint32_t>(n - 2) : 0);

    // Written as k + 1 < n rather than k < n - 1, in step with the count just written: one or two
    // points give no round.
    for (std::size_t k = 1; k + 1 < n; ++k) {
        decode_route_slot(0, slots[k]);
        // Saved ahead of section_point(), which works on `current`.
        const int32_t sa6_value = current.sa6_value;
        SectionPoint via = section_point(route_slot(0, slots[k]));
        out_.put_u32le(via.lon);
        out_.put_u32le(via.lat);
        out_.put_u32le(via.lon);
        out_.put_u32le(via.lat);
        out_.put_u32le(via.lon + via.lat);  // wraps, as the format expects
        zeros(8);
        if (sa6) out_.put_i32le(sa6_value);
        trim_blanks(via.label);
        long_text(via.label);
        long_text("");
    }
    zeros(12);
}

void SaWriter::empty_route_section() {
    section_header();
    // As long as a .SA4 or .SA5 section with empty texts and no points between: 36 bytes for each
    // end point, 4 for the count and 12 at the close.
    zeros(88);
}

void SaWriter::trailer() {
    switch (kind_) {
        case SaKind::sa3: out_.write(kSa3Trailer, sizeof kSa3Trailer); break;
        case SaKind::sa4: break;
        // .SA6 ends with eight zero bytes followed by the .SA5 trailer, hence the fall through.
        case SaKind::sa6: zeros(8); [[fallthrough]];
        case SaKind::sa5: out_.write(kSa5Trailer, sizeof kSa5Trailer); break;
    }
}

// Counterpart of SaWriter::route() and to be changed along with it: 5 used slots with symbols and
// line switched on make 6 items.
long route_items(int r, int kind) {
    long n = wants_route_symbols(kind) ? route_points(r) : 0;
    if (kind == 1 && settings.sa_opt_r && route_points(r) > 1) ++n;
    return n;
}

// Repeats the branches of write_street_atlas() without writing. Too high a result would announce
// items the file does not hold; too low a one would drop the last items, as it is also the
// writer's budget.
long item_count(SaKind kind) {
    const Settings& s = settings;
    long n = 0;
    if (kind == SaKind::sa3) {
        if (s.sa_opt_w) n += stores.waypoint_count();
        if (s.sa_opt_t) n += static_cast<long>(stores.track_count);
        for (int r = 0; r < kRouteNumbers; ++r)
            if (slot_used(r, 1)) n += route_items(r, 2);
        return n;
    }
    n += stores.icon_count();
    if (s.sa_opt_w) n += stores.waypoint_count();
    if (s.sa_opt_p) n += stores.proximity_count();
    // One item per planned line, not per track point as in .SA3, so the segment lengths must have
    // been counted by now.
    if (s.sa_opt_t) n += static_cast<long>(track_line_plan().size());
    if (s.sa_opt_r0w && slot_used(0, 1)) n += route_items(0, 0);
    if (s.sa_opt_rw || s.sa_opt_r)
        for (int r = 1; r < kRouteNumbers; ++r)
            if (slot_used(r, 1)) n += route_items(r, 1);
    // The line that route_section() draws ahead of its header, under the same conditions.
    if (s.sa_opt_r0 && kind != SaKind::sa4 && s.sa_opt_r0l && route_points(0) > 1) ++n;
    return n;
}

}  // namespace

long sa_item_count(SaKind kind) {
    // Replaces sa_routes, so the count reflects the current switches and not those of an earlier
    // call.
    gather_sa_routes();
    return item_count(kind);
}

void write_street_atlas(SaKind kind) {
    const std::string& name = run.current_output_name;
    gather_sa_routes();
    long count = item_count(kind);
    if (count == 0) {
        // Also removes a file of that name left from before, so no old map passes for this output.
        std::remove(name.c_str());
        std::fprintf(stderr, "No output to: %s, file skipped.\n", name.c_str());
        return;
    }
    if (count > kSaMaxItems) {
        std::fprintf(stderr, "%s can hold only %ld map items: the last %ld of %ld are left out\n", name.c_str(),
                     kSaMaxItems, count - kSaMaxItems, count);
        // Of 70000 items 65535 are kept and 4465 left out. The writing order below decides which:
        // those written last go first.
        count = kSaMaxItems;
    }
    Output out;
    if (!open_output(out)) return;
    SaWriter w(out, kind, count);
    w.header(count);
    const Settings& s = settings;
    if (kind == SaKind::sa3) {
        if (s.sa_opt_w) w.waypoints();
        if (s.sa_opt_t) w.track_symbols();
        if (s.sa_opt_rw || s.sa_opt_r0w)
            for (int r = 0; r < kRouteNumbers; ++r)
                if (slot_used(r, 1)) w.route(r, 2);
    } else {
        // Icons depend on no switch, here as in item_count().
        w.icons();
        if (s.sa_opt_w) w.waypoints();
        if (s.sa_opt_p) w.proximities();
        if (s.sa_opt_t) w.track_lines();
        if (s.sa_opt_r0w && slot_used(0, 1)) w.route(0, 0);
        if (s.sa_opt_rw || s.sa_opt_r)
            for (int r = 1; r < kRouteNumbers; ++r)
                if (slot_used(r, 1)) w.route(r, 1);
        // A section is written in either case, so the trailer of these kinds follows one even when
        // route 0 is empty or switched off.
        if (s.sa_opt_r0 && route_points(0) > 0)
            w.route_section();
        else
            w.empty_route_section();
    }
    w.trailer();
    out.close();
}

void write_sa3_file(Session&) { write_street_atlas(SaKind::sa3); }
void write_sa4_file(Session&) { write_street_atlas(SaKind::sa4); }
void write_sa5_file(Session&) { write_street_atlas(SaKind::sa5); }
void write_sa6_file(Session&) { write_street_atlas(SaKind::sa6); }

}  // namespace tesk
