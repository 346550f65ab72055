#include "garmin/garmin_transfers.h"

#include <cstdio>
#include <optional>
#include <string>

#include "base/charset.h"
#include "base/messages.h"
#include "base/run_state.h"
#include "garmin/garmin_layout_parts.h"
#include "garmin/garmin_link.h"
#include "garmin/garmin_packets.h"
#include "garmin/garmin_records.h"
#include "garmin/identify.h"
#include "base/text_helpers.h"
#include "serial/keyboard.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/route_parts.h"
#include "store/stores.h"
#include "store/upload_idents.h"

namespace tesk {

namespace {

// Waypoints a receiver is told about when the store holds more than it takes.
constexpr long kTooManyWaypoints = 65500;
constexpr long kWaypointsSentInstead = 750;
// The most records a Records packet can announce.
constexpr long long kMaxRecords = 65535;
// The points of one route a receiver is sent; a longer route goes as several.
constexpr long kGarminRoutePoints = 99;

enum class TransferEnd { completed, aborted, ended_early, no_records, no_count };

void send(const OutgoingPacket& packet, const char* label) {
    const auto bytes = packet.bytes();
    send_packet(bytes.data(), packet.length(), label);
    next_packet();
}

void abort_transfer() {
    send_command(GarminCommand::abort_transfer, "Gabort");
    // A record already on its way arrives before the acknowledgement (and is
    // stored): wait for the acknowledgement itself, so that it is not taken
    // for the first packet of the next transfer.
    do {
        next_packet();
    } while (garmin_link.ack_status == -1);
}

// One request of a download and its acknowledgement.
void request(GarminCommand command, const char* name) {
    send_command(command, format_text("GetGPSstart from  %s", name).c_str());
    next_packet();
}

// Receives one packet; true when it was an end-of-transfer packet.
bool receive_record() {
    garmin_transfer.end_seen = false;
    next_packet();
    return garmin_transfer.end_seen;
}

// The counted loop of the waypoint, track and proximity downloads.
TransferEnd transfer_records(char letter, const char* kind, uint8_t expected_pid) {
    garmin_link.record_count = -1;
    next_packet();
    const long count = garmin_link.record_count;
    if (count < 0) {
        std::fputs("Error getting number of records to receive...aborting\n", stderr);
        return TransferEnd::no_count;
    }
    if (count == 0) {
        std::fprintf(stderr, "GPS: No %s records to send\n", kind);
        next_packet();
        return TransferEnd::no_records;
    }
    garmin_link.expected_pid = expected_pid;
    // The keyboard is read from here on: keys typed before the transfer began
    // are dropped, those typed during it are seen after the record at hand.
    prepare_console();
    std::fprintf(stderr, "%c%05d of %ld\r", letter, 0, count);
    for (long i = 1; i <= count; ++i) {
        std::fprintf(stderr, "%c%05ld\r", letter, i);
        if (receive_record()) {
            // The receiver ended the transfer before sending what it announced.
            std::fprintf(stderr, "\nThe receiver announced %ld records and sent %ld\n", count, i - 1);
            return TransferEnd::ended_early;
        }
        const OperatorKey key = poll_operator_key();
        if (key == OperatorKey::exit) {
            abort_transfer();
            std::fputs("\nOperator Exit\n", stderr);
            terminate(0);
        }
        if (key == OperatorKey::abort) {
            abort_transfer();
            std::fputs("\nOperator Abort\n", stderr);
            return TransferEnd::aborted;
        }
    }
    std::fputs("\n", stderr);
    return TransferEnd::completed;
}

// The end-of-transfer packet after a completed download.
void expect_end(TransferEnd end, const bool& flag, const char* message) {
    if (end != TransferEnd::completed) return;
    if (!receive_record() || !flag) std::fputs(message, stderr);
}

}  // namespace

void select_transfer_layouts() {
    GarminLayouts& l = garmin_transfer.layouts;
    const ProtocolSet& p = garmin_identity.protocols;
    l.link_protocol = garmin_link.link_protocol;
    l.waypoint = p.waypoint_data;
    l.route_header = p.route_header;
    l.route_waypoint = p.route_waypoint;
    l.route_link = p.route_link;
    l.track_header = p.track_header;
    // Receivers without a track transfer (the L002 ones) have no track records.
    const bool tracks = p.track_transfer >= 0 && record_ids(l.link_protocol).track_point != 0;
    l.track_point = !tracks ? -1 : p.track_header >= 0 ? p.track_point : p.track_data;
    l.proximity = p.proximity_data;
    l.product_family = garmin_identity.product.product_family;
    l.codes.almanac = static_cast<uint16_t>(command_code(GarminCommand::send_almanac));
    l.codes.proximity = static_cast<uint16_t>(command_code(GarminCommand::send_proximity));
    l.codes.routes = static_cast<uint16_t>(command_code(GarminCommand::send_routes));
    l.codes.track = static_cast<uint16_t>(command_code(GarminCommand::send_track));
    l.codes.waypoints = static_cast<uint16_t>(command_code(GarminCommand::send_waypoints));
}

namespace {

// The three counted downloads: request, progress letter and kind, the
// record identifier a NAK names, the end flag and the message without it.
struct CountedDownload {
    GarminCommand command;
    const char* name;      // of the request in the traffic log
    char letter;
    const char* kind;
    uint8_t RecordIds::*pid;
    bool GarminTransferState::*end_flag;
    const char* no_end;
};

constexpr CountedDownload kWaypointDownload{GarminCommand::send_waypoints, "getWaypoints", 'W', "Waypoint",
                                            &RecordIds::waypoint, &GarminTransferState::end_waypoints,
                                            "No Waypoint EOF received\n"};
constexpr CountedDownload kTrackDownload{GarminCommand::send_track, "getTrack", 'T', "Track", &RecordIds::track_point,
                                         &GarminTransferState::end_track, "No Track EOF received\n"};
constexpr CountedDownload kProximityDownload{GarminCommand::send_proximity, "getProxWaypoints", 'P',
                                             "Proximity Waypoint", &RecordIds::proximity,
                                             &GarminTransferState::end_proximity,
                                             "No Proximity Waypoint EOF received\n"};

void download(const CountedDownload& d) {
    const uint8_t pid = record_ids(garmin_transfer.layouts.link_protocol).*d.pid;
    garmin_link.expected_pid = pid;
    request(d.command, d.name);
    const TransferEnd end = transfer_records(d.letter, d.kind, pid);
    expect_end(end, garmin_transfer.*d.end_flag, d.no_end);
}

// Receivers without the transfer are told so, and not asked.
bool supported(bool has_transfer, const char* what) {
    if (!has_transfer)
        std::fprintf(stderr, "%s not supported by %s.\n", what, garmin_identity.product.description.c_str());
    return has_transfer;
}

}  // namespace

void get_waypoints() {
    select_transfer_layouts();
    download(kWaypointDownload);
}

void get_track() {
    select_transfer_layouts();
    if (!supported(garmin_transfer.layouts.track_point >= 0, "Track")) return;
    begin_track_download();
    download(kTrackDownload);
    end_track_download();
}

void get_proximity_waypoints() {
    select_transfer_layouts();
    if (!supported(garmin_identity.protocols.proximity_transfer > 0, "Proximity")) return;
    download(kProximityDownload);
}

void get_routes() {
    select_transfer_layouts();
    GarminTransferState& g = garmin_transfer;
    begin_route_download();
    garmin_link.record_count = -1;
    request(GarminCommand::send_routes, "getRoute");
    next_packet();
    const long count = garmin_link.record_count;
    if (count < 0) {
        std::fputs("Error getting number of records to receive...aborting\n", stderr);
        return;
    }
    if (count == 0) {
        next_packet();
        std::fputs("GPS: No Route records to send\n", stderr);
        return;
    }
    garmin_link.expected_pid = record_ids(g.layouts.link_protocol).route_waypoint;
    std::fprintf(stderr, "Route# xx RR000 of %3ld total records\r", count);
    bool ended_early = false;
    int shown_route = g.route_number;
    for (long i = 1; i <= count; ++i) {
        if (receive_record()) {
            std::fprintf(stderr, "\nThe receiver announced %ld records and sent %ld\n", count, i - 1);
            ended_early = true;
            break;
        }
        if (g.route_number != shown_route) std::fputs("\n", stderr);
        shown_route = g.route_number;
        std::fprintf(stderr, "Route# %02d RR%03ld\r", g.route_number, i);
    }
    if (!ended_early) {
        std::fputs("\n", stderr);
        if (!receive_record() || !g.end_routes) std::fputs("No Route EOF received\n", stderr);
    }
    // The last route ends with the transfer, whatever came.
    stores.in_route = false;
    stores.route_point_index = 0;
}

// ---- Upload ---------------------------------------------------------------

namespace {

// The Records packet that opens a transfer.
// kind names the records in the traffic log ("bgnxfr: # of Waypoints");
// routes are logged as "bgnxfr, Route".
void bgnxfr(long count, const char* kind) {
    OutgoingPacket packet;
    make_records_packet(static_cast<uint16_t>(count), packet);
    const std::string label =
        std::string(kind) == "Route" ? std::string("bgnxfr, Route") : format_text("bgnxfr: # of %s", kind);
    send(packet, label.c_str());
}

void send_end(uint16_t code, const char* label) {
    OutgoingPacket packet;
    make_transfer_complete_packet(code, packet);
    send(packet, label);
}

// Waypoints announced by the first waypoint upload of the run.
long waypoints_announced() {
    const long count = stores.waypoint_count();
    if (count < kTooManyWaypoints) return count;
    return kWaypointsSentInstead;
}

// The idents of the upload in progress: waypoints and route points share them.
std::optional<UploadIdents> upload_idents;

void send_waypoint_record(bool proximity, bool in_route, uint16_t index) {
    GarminTransferState& g = garmin_transfer;
    // A route point named by its link text (spw) keeps that name.
    if (!proximity && !current.spw_flag && upload_idents)
        current.ident = upload_idents->assign(current.ident, current.latitude, current.longitude,
                                              in_route ? "Route point" : "Waypoint");
    if (!proximity && g.first_waypoint) {
        g.first_waypoint = false;
        if (!in_route) {
            if (stores.waypoint_count() >= kTooManyWaypoints)
                std::fputs("Too many waypoints for a Garmin GPS receiver.\n  Sending first 750\n", stderr);
            bgnxfr(waypoints_announced(), "Waypoints");
        }
    }
    if (proximity && g.first_proximity) {
        g.first_proximity = false;
        bgnxfr(stores.proximity_count(), "Proximity");
    }
    OutgoingPacket packet;
    if (!make_waypoint_packet(proximity, in_route, index, packet)) {
        std::fprintf(stderr, "Waypoint data type D%03d has no encoder: record not sent\n",
                     proximity ? g.layouts.proximity : in_route ? g.layouts.route_waypoint : g.layouts.waypoint);
        return;
    }
    send(packet, proximity ? "Proximity Waypoint Data" : "Waypoint Data");
}

// x or X during an upload: the transfer in progress stops without its end.
bool operator_abort() {
    if (poll_operator_key() != OperatorKey::exit) return false;
    abort_transfer();
    std::fputs("\nOperator Abort\n", stderr);
    return true;
}

// A layout the upload has no encoder for is refused once, before its
// transfer begins, rather than announced and then not sent.
bool encodable(int type, const char* what) {
    SendData probe;
    if (encode_waypoint_layout(type, CurrentRecord{}, WaypointEncodeOptions{}, probe) != 0) return true;
    std::fprintf(stderr, "%s not sent: data type D%03d has no encoder\n", what, type);
    return false;
}

void upload_proximity() {
    const long count = stores.proximity_count();
    if (count == 0) return;
    const bool supported = garmin_transfer.layouts.proximity > 0;
    if (supported && !encodable(garmin_transfer.layouts.proximity, "Proximity waypoints")) return;
    std::fprintf(stderr, "P00000 of %ld\r", count);
    for (long i = 1; i <= count; ++i) {
        std::fprintf(stderr, "P%05ld\r", i);
        decode_record(i, DecodeKind::proximity, DecodeShift::none);
        if (!supported) {
            std::fputs("Proximity waypoints are not supported in this GPS unit.\n", stderr);
            continue;
        }
        send_waypoint_record(true, false, static_cast<uint16_t>(i - 1));
    }
    std::fprintf(stderr, "P%05ld\n", count);
    if (supported) send_end(garmin_transfer.layouts.codes.proximity, "Prox Waypoint Terminator");
}

void upload_waypoints() {
    const long stored = stores.waypoint_count();
    if (stored == 0 || !encodable(garmin_transfer.layouts.waypoint, "Waypoints")) return;
    const long count = stored >= kTooManyWaypoints ? kWaypointsSentInstead : stored;
    std::fprintf(stderr, "W00000 of %ld\r", stored);
    for (long i = 1; i <= count; ++i) {
        std::fprintf(stderr, "W%05ld\r", i);
        decode_record(i, DecodeKind::waypoint, DecodeShift::none);
        send_waypoint_record(false, false, 0);
        if (operator_abort()) return;
    }
    std::fprintf(stderr, "W%05ld\n", count);
    send_end(garmin_transfer.layouts.codes.waypoints, "Waypoint Terminator");
}

void upload_routes() {
    GarminTransferState& g = garmin_transfer;
    const bool links = g.layouts.route_link >= 0 && record_ids(g.layouts.link_protocol).route_link != 0;
    count_route_points();
    if (stores.route_points_total == 0 || !encodable(g.layouts.route_waypoint, "Routes")) return;
    stores.in_route = true;
    // A receiver takes routes of up to 99 points, numbered in one byte.
    const RouteLimits limits{kGarminRoutePoints, 255, garmin_layout_parts::kSendRouteNameMax};
    for (const StoredRoute& route : routes_within(stores, limits, "the Garmin receiver")) {
        const long points = route.point_count();
        if (points == 0) continue;
        const int r = route.number;
        // Receivers keep route 0 as the active route: route 20 goes there.
        const int number = r == 20 ? 0 : r;
        int sent = 0;
        for (long p = 1; p <= route.slots(); ++p) {
            const std::string& text = route.point(p);
            if (text.empty()) continue;
            if (sent == 0) {
                std::fprintf(stderr, "R%03d\n", r);
                decode_record(0, DecodeKind::first_route_point, DecodeShift::none, &text);
                OutgoingPacket header;
                if (!make_route_header_packet(number, current.route_name, header)) {
                    std::fprintf(stderr, "Route header D%03d has no encoder: route %d not sent\n",
                                 g.layouts.route_header, r);
                    break;
                }
                bgnxfr(points + 1 + (links ? points - 1 : 0), "Route");
                send(header, "Pid_Rte_Hdr record");
                std::fprintf(stderr, "RW%02ld of %02ld\r", p, points);
            } else {
                decode_record(0, DecodeKind::route_point, DecodeShift::none, &text);
                std::fprintf(stderr, "RW%02ld\r", p);
                if (links) {
                    OutgoingPacket link;
                    if (make_route_link_packet(link)) send(link, "Route link");
                }
            }
            send_waypoint_record(false, true, 0);
            ++sent;
            if (operator_abort()) {
                stores.in_route = false;
                return;
            }
        }
        if (sent > 0) {
            std::fputs("\n", stderr);
            send_end(g.layouts.codes.routes, "Route DB terminator");
        }
    }
    stores.in_route = false;
}

void upload_track() {
    GarminTransferState& g = garmin_transfer;
    const long long count = stores.track_count;
    if (count == 0) return;
    if (g.layouts.track_point < 0) {
        std::fputs("Tracks are not supported in this GPS unit.\n", stderr);
        return;
    }
    // Points before the first segment start form a segment of their own.
    const long long before = stores.segment_lengths.empty() ? -1 : stores.segment_lengths[0];
    count_track_segments();
    const long long leading = stores.segment_lengths[0] - before;
    // Receivers with track headers get one before each segment's points.
    const bool headers = [] {
        OutgoingPacket probe;
        return make_track_header_packet(1, probe);
    }();
    const long long segments = stores.segment_count + (leading > 0 ? 1 : 0);
    // The Records packet counts in 16 bits: a longer track (-f 0) is cut
    // there rather than announced with a wrong count.
    const long long packets = count + (headers ? segments : 0);
    const long long announced = packets > kMaxRecords ? kMaxRecords : packets;
    if (packets > kMaxRecords)
        std::fprintf(stderr, "Too many track points for a Garmin GPS receiver.\n  Sending first %lld records\n",
                     announced);
    std::fprintf(stderr, "T00000 of %05llu\r", count);
    int segment = 0;
    long long sent = 0;
    long long i = 1;
    for (; i <= count; ++i) {
        decode_track_point(i, false);
        const bool starts = i == 1 || current.segment_start;
        if (sent + (headers && starts ? 2 : 1) > announced) break;
        std::fprintf(stderr, "T%05lld\r", i);
        if (g.first_track_point) {
            g.first_track_point = false;
            bgnxfr(announced, "tracks");
        }
        if (headers && starts) {
            // A track read with its name is sent under it, in the receiver's
            // characters; others are numbered.
            std::string name = current.extras.new_track ? current.extras.group_name : std::string();
            convert_from_utf8_in_place(name, charsets.output);
            if (charsets.output == TextCharset::receiver) upper_case_utf8(name);
            OutgoingPacket header;
            make_track_header_packet(++segment, header, name);
            send(header, "Track header");
            ++sent;
        }
        OutgoingPacket point;
        make_track_point_packet(starts, point);
        send(point, "Track data");
        ++sent;
        if (operator_abort()) return;
    }
    std::fprintf(stderr, "T%05lld\n", i - 1);
    send_end(g.layouts.codes.track, "Track Terminator");
}

}  // namespace

void upload_garmin() {
    if (run.input_list.empty()) return;
    select_transfer_layouts();
    prepare_console();
    upload_idents.emplace(waypoint_ident_width(garmin_transfer.layouts.waypoint));
    upload_proximity();
    upload_waypoints();
    upload_routes();
    upload_track();
    upload_idents.reset();
}

}  // namespace tesk
