/*
 * Turns received packets into stored records and the current record into packets to send, with
 * garmin_transfer as the shared state. Its layouts and link protocol must be set first, since they
 * choose the decoder, the encoder and the packet identifier. A received packet passes from a
 * parameterless handler to its _packet version, which decodes into the current record, rebuilds
 * the record name and pushes to the stores. Order matters: a route header must precede its points
 * for them to join a route, and a track header names the next usable point. The begin functions
 * clear what an earlier download left pending.
 */
#include "garmin/garmin_records.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/charset.h"
#include "base/messages.h"
#include "base/run_steps.h"
#include "base/settings.h"
#include "garmin/garmin_link.h"
#include "garmin/packet_handlers.h"
#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "store/record.h"
#include "store/stores.h"
#include "store/symbols.h"
#include "text/text_reader.h"

namespace tesk {

GarminTransferState garmin_transfer;

// Assigning a fresh object puts every field back to its default, so a field added with an
// initializer needs no code here. It also drops the session pointer and the layouts, which must be
// set again before the next transfer.
void reset_garmin_transfer_state() { garmin_transfer = GarminTransferState{}; }

namespace {
const RunResetStep reset_at_start{&reset_garmin_transfer_state};
}  // namespace

// Any value other than 2 selects the L001 table. A waypoint is thus 43 for link protocol 2 and 35
// otherwise.
const RecordIds& record_ids(int link_protocol) { return link_protocol == 2 ? kL002RecordIds : kL001RecordIds; }

namespace {

// Reports what a decoder found wrong with a record; false when the record
// cannot be stored.
bool record_usable(const LayoutResult& result, const char* kind, int type, std::size_t size) {
    if (result.status == LayoutStatus::too_short) {
        std::fprintf(stderr, "%s record of %zu bytes is shorter than its layout D%03d (%zu bytes); skipped\n", kind,
                     size, type, result.needed);
        return false;
    }
    // Missing termination is only a warning: with status ok the record is still stored.
    if (result.unterminated_text)
        std::fprintf(stderr, "%s record D%03d: a text without its NUL is taken up to the end of the record\n", kind,
                     type);
    // An unknown_type also gives false, but without a message from here; a caller that wants one
    // tests the status itself.
    return result.status == LayoutStatus::ok;
}

// The altitude a layout carried travels with the record; a record without
// one (or with the receiver's "not known") stores none, whatever came before.
void keep_altitude(CurrentRecord& current, const LayoutResult& result) {
    if (result.altitude) set_altitude(current, *result.altitude);
    else clear_altitude(current);
}

// The record's altitude for an upload, when it has one.
std::optional<float> record_altitude(const CurrentRecord& r) {
    // An empty optional keeps an unknown altitude apart from a true altitude of 0.
    if (!r.altitude_known) return std::nullopt;
    return static_cast<float>(r.altitude);
}

// Receivers of family 1 number the symbols of their own layouts (D103, D403
// and the like) as icons of their own. D108, D109 and D110 carry Garmin's
// symbol numbers on every receiver, whatever product sends them.
bool symbols_are_icons(int type) {
    return garmin_transfer.layouts.product_family == 1 && type != 108 && type != 109 && type != 110;
}

// "type;format;ident;comment" of a waypoint or proximity record.
void make_record_name(CurrentRecord& current, char type, bool upper) {
    CurrentRecord& r = current;
    trim_blanks(r.ident);
    trim_blanks(r.comment);
    r.record_type = type;
    // Only record_name is converted to UTF-8 below; ident and comment are left in the receiver's
    // character set. That lets on_proximity_packet build the name a second time from the same
    // fields without converting any text twice.
    r.record_name = record_name_text(type, r.format_number, r.ident, r.comment);
    // Receivers send 8-bit text; the store holds UTF-8.
    if (upper)
        r.record_name = stored_name(r.record_name);
    else
        convert_to_utf8_in_place(r.record_name, charsets.input);
}

// The waypoint part of a waypoint, route point or proximity packet, decoded
// and stored. False when the record was skipped.
bool store_waypoint_part(CurrentRecord& current, Stores& stores, const PacketView& data, int type, bool route_point,
                         const char* kind) {
    CurrentRecord& r = current;
    if (!is_waypoint_layout(type)) {
        std::fputs("Unknown Waypoint Protocol in doWaypoint -- aborting\n", stderr);
        terminate(7);
    }
    // Symbol and display are overwritten before the decoder runs, so the old values are kept to
    // undo that when the record turns out to be unusable.
    const int16_t saved_symbol = r.symbol;
    const int16_t saved_display = r.display;
    // Defaults for a layout that carries no symbol or display mode; otherwise the values of the
    // previous record would be stored with this one.
    r.symbol = static_cast<int16_t>(settings.default_garmin_symbol);
    r.display = 1;
    WaypointDecodeContext context;
    // The decoder gets the counter itself, not a copy, so the numbering goes on from one packet to
    // the next.
    context.spw_counter = &garmin_transfer.spw_counter;
    const LayoutResult result = decode_waypoint_layout(current, type, data, context, current);
    if (!record_usable(result, kind, type, data.size())) {
        r.symbol = saved_symbol;
        r.display = saved_display;
        return false;
    }
    r.format_number = static_cast<int16_t>(type);
    keep_altitude(current, result);
    // Must come after decoding and before the pushes, so that the stores get the translated
    // number.
    if (symbols_are_icons(type)) r.symbol = static_cast<int16_t>(symbol_from_12xl(r.symbol));
    make_record_name(current, 'W', false);

    if (route_point) {
        if (garmin_transfer.route_header_seen) {
            // The same record is pushed again as a waypoint below. Without this copy, the first
            // point of a route would be stored there with the route name attached.
            const std::string saved = r.record_name;
            push_route(current, stores);
            r.record_name = saved;  // push_route appended the route name to a first point
        } else {
            std::fputs("Route point before any route header: stored as a waypoint only\n", stderr);
        }
    }
    push_waypoint(current, stores);
    // Cleared after the pushes, so that the flag of this record does not carry over to the next
    // one.
    r.spw_flag = 0;
    return true;
}

}  // namespace

// ---- Download handlers ---------------------------------------------------

void on_waypoint_packet(CurrentRecord& current, Stores& stores, const PacketView& data, bool route_point) {
    const GarminLayouts& layouts = garmin_transfer.layouts;
    // The result can be ignored: a skipped record has already been reported, and nothing of it was
    // pushed.
    if (route_point)
        store_waypoint_part(current, stores, data, layouts.route_waypoint, true, "Route point");
    else
        store_waypoint_part(current, stores, data, layouts.waypoint, false, "Waypoint");
}

void on_proximity_packet(CurrentRecord& current, Stores& stores, const PacketView& data) {
    const int type = garmin_transfer.layouts.proximity;
    // This call has already pushed the record as a waypoint named with 'W'. What follows turns the
    // same record into its proximity form, so a record skipped here must not go on.
    if (!store_waypoint_part(current, stores, data, type, false, "Proximity waypoint")) return;
    CurrentRecord& r = current;
    r.format_number = static_cast<int16_t>(type);
    const LayoutResult distance = decode_proximity_distance(type, data, current);
    if (distance.status == LayoutStatus::unknown_type) std::fprintf(stderr, "Unknown Proximity Protocol %d\n", type);
    // The name still begins with 'W' from the waypoint part and is rebuilt with 'P'. Passing true
    // sends it through stored_name instead of the plain conversion.
    make_record_name(current, 'P', true);
    push_proximity(current, stores);
}

// Points that arrive before the first header of this download then join no route, even if an
// earlier download ended inside one.
void begin_route_download() { garmin_transfer.route_header_seen = false; }

void on_route_header_packet(CurrentRecord& current, Stores& stores, const PacketView& data) {
    GarminTransferState& g = garmin_transfer;
    const int type = g.layouts.route_header;
    // A new header ends the previous route, so this must run while route_number still holds the
    // old number: for route 3 the line is "E  03". A route that was open before this download has
    // no header seen and is not closed here.
    if (stores.in_route && g.route_header_seen)
        store_line(current, stores, format_text("E  %02d\n", g.route_number), PositionShift::none);
    // The decoder works on copies that start from the present values. A failed decode leaves the
    // state alone, and a value the decoder does not set keeps its previous content.
    int number = g.route_number;
    std::string name = current.route_name;
    const LayoutResult result = decode_route_header(type, data, number, name);
    if (result.status == LayoutStatus::too_short) {
        // Called for its message only; the result is known to be false.
        record_usable(result, "Route header", type, data.size());
        // Points after a header that could not be read join no route.
        g.route_header_seen = false;
        stores.in_route = false;
        return;
    }
    record_usable(result, "Route header", type, data.size());
    // With an unknown layout the old number and name stay, but the header still opens a route
    // below, so that the points after it are kept together.
    if (result.status == LayoutStatus::ok) {
        g.route_number = number;
        current.route_name = name;
    }
    g.route_header_seen = true;
    stores.in_route = true;
    // Number 5 with the name HOME gives "R  05 HOME".
    store_line(current, stores, format_text("R  %02d %s", g.route_number, current.route_name.c_str()),
               PositionShift::none);
}

void on_route_link_packet(const PacketView& data) {
    const int type = garmin_transfer.layouts.route_link;
    // A receiver that sends links without announcing a link layout uses D210.
    const int layout = type < 0 ? 210 : type;
    const LayoutResult result = decode_route_link(layout, data);
    // Again only for the message. An unknown link layout is passed over silently, since nothing
    // from a link is stored.
    if (result.status != LayoutStatus::unknown_type) record_usable(result, "Route link", layout, data.size());
}

// Without this, a header left over from an interrupted download would name the first point of the
// new one. header_name needs no clearing, as it is read only while header_open is set.
void begin_track_download() {
    garmin_transfer.segment_pending = false;
    garmin_transfer.header_open = false;
}

void end_track_download() {
    GarminTransferState& g = garmin_transfer;
    // The header also counts as open when points did come but were all too short, because a
    // skipped point returns before closing it.
    if (g.header_open) std::fprintf(stderr, "Track header \"%s\" without points\n", g.header_name.c_str());
    g.header_open = false;
    g.segment_pending = false;
}

void on_track_header_packet(const PacketView& data) {
    GarminTransferState& g = garmin_transfer;
    const int type = g.layouts.track_header < 0 ? 310 : g.layouts.track_header;
    std::string name;
    const LayoutResult result = decode_track_header(type, data, name);
    // A header that cannot be read loses its name but not its effect: it still starts a new track,
    // with an empty name.
    if (result.status == LayoutStatus::unknown_type) name.clear();
    else if (!record_usable(result, "Track header", type, data.size())) name.clear();
    // Two headers in a row mean that the first got no points; this has to be reported before its
    // name is overwritten.
    if (g.header_open) std::fprintf(stderr, "Track header \"%s\" without points\n", g.header_name.c_str());
    // Whatever the header says, the points after it are a track of their own.
    g.header_open = true;
    g.header_name = name;
    g.segment_pending = true;
}

void on_track_point_packet(CurrentRecord& current, Stores& stores, const PacketView& data) {
    GarminTransferState& g = garmin_transfer;
    int type = g.layouts.track_point;
    // An unknown layout is decoded as D300, and the message appears for each such point.
    if (type != 300 && type != 301 && type != 302) {
        std::fprintf(stderr, "Unknown TrackDataRecord protocol: %d\n", type);
        type = 300;
    }
    bool new_segment = false;
    const LayoutResult result = decode_track_point_layout(current, type, data, new_segment, current);
    // Returning here leaves segment_pending and header_open set, so the next usable point starts
    // the segment and takes the track name.
    if (!record_usable(result, "Track point", type, data.size())) return;
    CurrentRecord& r = current;
    keep_altitude(current, result);
    r.format_number = static_cast<int16_t>(g.layouts.track_point);
    // 'N' starts a segment, either because the point says so or because a header came before it;
    // 'T' continues one.
    r.record_type = new_segment || g.segment_pending ? 'N' : 'T';
    // The first point after a track header begins a track of that name.
    if (g.header_open) {
        r.extras.new_track = true;
        r.extras.group_name = g.header_name;
        convert_to_utf8_in_place(r.extras.group_name, charsets.input);
    }
    g.segment_pending = false;
    g.header_open = false;
    // The first D301 point after a header is named "N;301;;", and a later one in the same segment
    // "T;301;;".
    r.record_name.assign(1, r.record_type).append(";");
    append_int(r.record_name, r.format_number);
    r.record_name.append(";;");
    push_track(current, stores);
}

void on_transfer_complete_packet(const PacketView& data) {
    GarminTransferState& g = garmin_transfer;
    g.end_almanac = g.end_proximity = g.end_routes = g.end_track = g.end_waypoints = false;
    // Set before the data is looked at, so an end packet that is empty or carries an unknown code
    // still counts as the end of the transfer.
    g.end_seen = true;
    if (data.size() < 1) return;
    // A single data byte is taken as the whole code. With the default codes, 6 sets end_track and
    // 7 sets end_waypoints.
    const uint16_t code = data.size() >= 2 ? data.u16(0) : data.u8(0);
    const TransferCodes& c = g.layouts.codes;
    if (code == c.almanac) g.end_almanac = true;
    else if (code == c.proximity) g.end_proximity = true;
    else if (code == c.routes) g.end_routes = true;
    else if (code == c.track) g.end_track = true;
    else if (code == c.waypoints) g.end_waypoints = true;
}

// The link layer's dispatch calls these with the packet just received.
namespace {
PacketView received() { return PacketView(packet_data(), packet_data_length()); }
}  // namespace

void on_waypoint() {
    // The wrappers only supply the session's record, its stores and the received bytes; the
    // _packet versions work on whatever they are given.
    if (Session* s = garmin_transfer.session) on_waypoint_packet(s->record, s->stores, received(), false);
}
void on_route_waypoint() {
    if (Session* s = garmin_transfer.session) on_waypoint_packet(s->record, s->stores, received(), true);
}
void on_proximity_waypoint() {
    if (Session* s = garmin_transfer.session) on_proximity_packet(s->record, s->stores, received());
}
void on_route_header() {
    if (Session* s = garmin_transfer.session) on_route_header_packet(s->record, s->stores, received());
}
// This handler and those for track headers and transfer ends run without a session too, because
// they touch no record or store.
void on_route_link() { on_route_link_packet(received()); }
void on_track_header() { on_track_header_packet(received()); }
void on_track_point() {
    if (Session* s = garmin_transfer.session) on_track_point_packet(s->record, s->stores, received());
}
void on_transfer_complete() { on_transfer_complete_packet(received()); }

// ---- Upload packets ------------------------------------------------------

std::array<uint8_t, 2 + kMaxSendData> OutgoingPacket::bytes() const {
    // Needs size to be at most kMaxSendData, the room after the two leading bytes. Two data bytes
    // give four used bytes: identifier, 2 and the data; the rest stays zero.
    std::array<uint8_t, 2 + kMaxSendData> out{};
    out[0] = id;
    out[1] = static_cast<uint8_t>(size);
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size), out.begin() + 2);
    return out;
}

namespace {

void finish(OutgoingPacket& packet, uint8_t id, std::size_t size) {
    packet.id = id;
    packet.size = size;
}

// The garmin time of the current record's date_text.
uint32_t record_garmin_time(CurrentRecord& current) {
    // Parsing fills the calendar fields of the record, from which the seconds are then computed,
    // so the record passed in is changed.
    parse_date_text(current, current.date_text);
    return static_cast<uint32_t>(fields_to_garmin_seconds(current));
}

}  // namespace

bool make_waypoint_packet(CurrentRecord& current, bool proximity, bool in_route, uint16_t proximity_index,
                          OutgoingPacket& packet) {
    const GarminLayouts& layouts = garmin_transfer.layouts;
    // Proximity takes precedence over in_route, here for the layout and below for the identifier;
    // the two choices must agree.
    const int type = proximity ? layouts.proximity : (in_route ? layouts.route_waypoint : layouts.waypoint);
    // The symbol may be replaced by an icon number below. Working on a copy keeps the caller's
    // record on the store's numbering.
    CurrentRecord record = current;
    if (symbols_are_icons(type)) {
        // A negative result means that the symbol has no icon, and the configured default icon
        // goes out instead.
        const int icon = symbol_to_12xl(record.symbol);
        record.symbol = static_cast<int16_t>(icon < 0 ? settings.default_12xl_icon : icon);
    }
    // Every byte an encoder does not write is a blank.
    packet.data.fill(' ');
    SendData& data = packet.data;
    WaypointEncodeOptions options;
    options.proximity = proximity;
    options.proximity_index = proximity_index;
    if (!proximity) options.altitude = record_altitude(record);
    // A record without a time of its own goes up as "no time", not as a stand-in.
    if (type == 110 && !record.date_text.empty() && !record.extras.no_time) options.garmin_time = record_garmin_time(current);
    std::size_t size = encode_waypoint_layout(type, record, options, data);
    if (size == 0) return false;
    if (proximity) {
        // The distance goes after the size bytes already encoded. The result is the new total, not
        // the length added, so it replaces size.
        const std::size_t with_distance = encode_proximity_part(type, record.proximity_distance, size, data);
        if (with_distance == 0) std::fprintf(stderr, "Unknown Proximity Protocol %d\n", type);
        else size = with_distance;
    }
    const RecordIds& ids = record_ids(layouts.link_protocol);
    // A route point goes out as 30 under L001 and as 39 under L002, a plain waypoint as 35 or 43.
    finish(packet, proximity ? ids.proximity : (in_route ? ids.route_waypoint : ids.waypoint), size);
    return true;
}

bool make_route_header_packet(int route_number, const std::string& route_name, OutgoingPacket& packet) {
    // Clears what an earlier packet built in the same object may have left behind.
    packet.data.fill(0);
    const std::size_t size =
        encode_route_header(garmin_transfer.layouts.route_header, route_number, route_name, packet.data);
    // On false the packet keeps its previous id and size, so the caller must not send it.
    if (size == 0) return false;
    finish(packet, record_ids(garmin_transfer.layouts.link_protocol).route_header, size);
    return true;
}

bool make_route_link_packet(OutgoingPacket& packet) {
    packet.data.fill(0);
    const std::size_t size = encode_route_link(garmin_transfer.layouts.route_link, packet.data);
    const uint8_t id = record_ids(garmin_transfer.layouts.link_protocol).route_link;
    // Identifier 0 marks a link protocol without link records, so nothing is built even if the
    // layout has an encoder.
    if (size == 0 || id == 0) return false;
    finish(packet, id, size);
    return true;
}

void make_track_point_packet(CurrentRecord& current, bool new_segment, OutgoingPacket& packet) {
    packet.data.fill(0);
    // A record marked as having no time sends the "unknown" value, and its date_text is not
    // parsed.
    const uint32_t time = current.extras.no_time ? kGarminUnknownTime : record_garmin_time(current);
    const std::size_t size =
        encode_track_point_layout(garmin_transfer.layouts.track_point, current, time, new_segment,
                                  record_altitude(current), packet.data);
    // The L001 table is used directly, as the L002 entries for track records are 0.
    finish(packet, kL001RecordIds.track_point, size);
}

bool make_track_header_packet(int segment_number, OutgoingPacket& packet, std::string_view name) {
    packet.data.fill(0);
    const std::size_t size =
        encode_track_header(garmin_transfer.layouts.track_header, segment_number, packet.data, name);
    if (size == 0) return false;
    finish(packet, kL001RecordIds.track_header, size);
    return true;
}

void make_records_packet(uint16_t count, OutgoingPacket& packet) {
    packet.data.fill(0);
    // Low byte first: a count of 300 is sent as 0x2C, 0x01.
    put_le16(&packet.data[0], count);
    finish(packet, record_ids(garmin_transfer.layouts.link_protocol).records, 2);
}

void make_transfer_complete_packet(uint16_t code, OutgoingPacket& packet) {
    packet.data.fill(0);
    put_le16(&packet.data[0], code);
    // Both tables have 12 for this packet, so the link protocol need not be consulted.
    finish(packet, kL001RecordIds.transfer_complete, 2);
}

}  // namespace tesk
