// What the Garmin transfers do with one packet: the handlers that decode a
// received waypoint, route, track or proximity packet into the current record
// and store it, and the builders of the packets an upload sends. They know the
// layouts (garmin_types.h) and the store, not the link.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "garmin/garmin_types.h"
#include "store/session.h"

namespace tesk {

struct CurrentRecord;
struct Stores;

// Packet identifiers of the records, by link protocol.
struct RecordIds {
    uint8_t waypoint;
    uint8_t route_header;
    uint8_t route_waypoint;
    uint8_t route_link;
    uint8_t track_point;
    uint8_t track_header;
    uint8_t proximity;
    uint8_t records;
    uint8_t transfer_complete;
};
inline constexpr RecordIds kL001RecordIds{35, 29, 30, 98, 34, 99, 19, 27, 12};
// L002 has no track or route link records; 0 marks them.
inline constexpr RecordIds kL002RecordIds{43, 37, 39, 0, 0, 0, 27, 35, 12};
const RecordIds& record_ids(int link_protocol);

// The codes that name a transfer in its request and its end-of-transfer packet.
struct TransferCodes {
    uint16_t almanac;
    uint16_t proximity;
    uint16_t routes;
    uint16_t track;
    uint16_t waypoints;
};

// The layouts chosen by the identification, as the transfers use them; -1
// where the receiver has none.
struct GarminLayouts {
    int link_protocol = 1;
    int waypoint = -1;
    int route_header = -1;
    int route_waypoint = -1;
    int route_link = -1;     // A201 receivers: D210 between route points
    int track_header = -1;   // A301/A302 receivers: a header before each track
    int track_point = -1;
    int proximity = -1;
    int product_family = 0;  // 1: symbols are the receiver's own icon numbers
    TransferCodes codes{1, 3, 4, 6, 7};
};

// Run-wide state of the Garmin downloads and uploads.
struct GarminTransferState {
    // The session the received records go into: set by the receiver word
    // that talks to the receiver, for the packet handlers (the link layer
    // calls them without one). Records that arrive without it are passed over.
    Session* session = nullptr;
    GarminLayouts layouts;

    // End-of-transfer flags, set by the receiver's end packet.
    bool end_almanac = false;
    bool end_proximity = false;
    bool end_routes = false;
    bool end_track = false;
    bool end_waypoints = false;
    bool end_seen = false;  // an end-of-transfer packet arrived (cleared by the transfers)

    uint16_t spw_counter = 0;        // names SPWnnn of D105/D106 route points; never reset
    int route_number = -1;           // number of the last route header
    bool route_header_seen = false;  // in this route download

    // Track headers: the first point after one starts a segment.
    bool segment_pending = false;
    bool header_open = false;        // a header came and no point after it yet
    std::string header_name;

    // Uploads: only the first of a run announces each kind with a Records packet.
    bool first_waypoint = true;
    bool first_proximity = true;
    bool first_track_point = true;
};

extern GarminTransferState garmin_transfer;

void reset_garmin_transfer_state();

// ---- Download handlers ---------------------------------------------------

// A waypoint (route_point false) or route waypoint packet in the waypoint or
// route waypoint layout: decoded, its symbol translated for product family 1,
// stored as a waypoint and, after a route header, as the next route point.
// A record shorter than its layout is reported and skipped; an unknown
// layout ends the run with exit code 7.
void on_waypoint_packet(CurrentRecord& current, Stores& stores, const PacketView& data, bool route_point);
// A proximity waypoint: stored as a waypoint and as a proximity waypoint.
void on_proximity_packet(CurrentRecord& current, Stores& stores, const PacketView& data);
void on_route_header_packet(CurrentRecord& current, Stores& stores, const PacketView& data);
// Route links carry nothing the store keeps; they are checked and passed over.
void on_route_link_packet(const PacketView& data);
void on_track_header_packet(const PacketView& data);
void on_track_point_packet(CurrentRecord& current, Stores& stores, const PacketView& data);
// Clears the five end flags and sets the one its code names.
void on_transfer_complete_packet(const PacketView& data);

// Start and end of a route or track download (route header and track
// header bookkeeping); end reports a track header that got no points.
void begin_route_download();
void begin_track_download();
void end_track_download();

// ---- Upload packets ------------------------------------------------------

// One packet to send: identifier, data size and data.
struct OutgoingPacket {
    uint8_t id = 0;
    std::size_t size = 0;
    SendData data{};
    // Identifier, size byte and data in one piece, as the link sends them;
    // length() bytes of it are used.
    std::array<uint8_t, 2 + kMaxSendData> bytes() const;
    std::size_t length() const { return size + 2; }
};

// The current record as a waypoint (proximity false) or proximity waypoint
// in the receiver's layout (the route waypoint layout while in_route). False
// when there is nothing to send (the layout has no encoder); a proximity
// layout without distance is reported and the record sent without it.
bool make_waypoint_packet(CurrentRecord& current, bool proximity, bool in_route, uint16_t proximity_index,
                          OutgoingPacket& packet);
bool make_route_header_packet(int route_number, const std::string& route_name, OutgoingPacket& packet);
bool make_route_link_packet(OutgoingPacket& packet);
// The track point of the current record with its date_text as its time.
void make_track_point_packet(CurrentRecord& current, bool new_segment, OutgoingPacket& packet);
// A track header named name (receiver text; empty: the segment number).
bool make_track_header_packet(int segment_number, OutgoingPacket& packet, std::string_view name = {});
// Records packet: announces count records (identifier by link protocol).
void make_records_packet(uint16_t count, OutgoingPacket& packet);
// End-of-transfer packet with a transfer's code.
void make_transfer_complete_packet(uint16_t code, OutgoingPacket& packet);

}  // namespace tesk
