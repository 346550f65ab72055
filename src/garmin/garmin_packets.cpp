/*
 * Receives one packet at a time and routes it by identifier to a handler, or turns a failed
 * receive into a report or the end of the run. next_packet() calls receive_packet() and then
 * dispatch_packet(), which searches the common table first and then the table of the link protocol
 * in garmin_link. Handlers take no arguments: the packet stays in garmin_link, where the handlers
 * here and the dumps read it, so a handler must be done with it before the next receive. The ACK,
 * NAK and Records handlers leave their results in garmin_link as well.
 */
#include "garmin/garmin_packets.h"

#include <cstdint>
#include <cstdio>

#include "base/messages.h"
#include "base/settings.h"
#include "garmin/garmin_link.h"
#include "garmin/garmin_records.h"
#include "garmin/packet_handlers.h"
#include "nmea/nmea_receiver.h"
#include "serial/link_state.h"
#include "serial/serial_port.h"
#include "serial/trace.h"

namespace tesk {

namespace {

using PacketHandler = void (*)();

void on_records() {
    const uint8_t* data = packet_data();
    // The count is little-endian: bytes 0x2C 0x01 give 44 + 256 = 300. A packet with fewer than
    // two data bytes counts as 0 records.
    garmin_link.record_count = packet_data_length() >= 2 ? data[0] | (data[1] << 8) : 0;
}

// send_packet() sets the status to -1, so a 1 or 0 found later belongs to an answer that came
// after the last send. The 1 survives because receive_packet() does not acknowledge an ACK.
void on_ack() { garmin_link.ack_status = 1; }
// The refused packet is not sent again: the caller decides what follows.
void on_nak() { garmin_link.ack_status = 0; }

void dump_frame_to_error_stream() { dump_bytes(stderr, garmin_link.frame.bytes(), garmin_link.received_length); }

void on_unexpected_product_request() { dump_frame_to_error_stream(); }

struct PacketRoute {
    uint8_t pid;
    const char* trace_line;  // written to the traffic log before the handler runs
    PacketHandler handler;
};

// The record identifiers come from the one table of them (garmin_records.h).
// Whatever the link protocol. The protocol array's line follows its
// handling (it is written by the dispatch below).
constexpr PacketRoute kCommonRoutes[] = {
    {kPidAck, "Pid_Ack_Byte record\n", on_ack},
    {kPidNak, "Pid_Nak_Byte record\n", on_nak},
    {69, "Pid_Display_Data record\n", on_display_data},
    {kPidProtocolArray, nullptr, on_protocol_array},
    {kPidProductData, "Pid_Product_Data record\n", on_product_data},
};

// Searched only after kCommonRoutes, so an identifier listed there would hide an entry here.
constexpr PacketRoute kL001Routes[] = {
    {kL001RecordIds.transfer_complete, "Pid_Xfer_Cmplt record\n", on_transfer_complete},
    {14, "Pid_Date_Time_Data record\n", on_date_time},
    {17, "Pid_Position_Data record\n", on_position},
    {kL001RecordIds.proximity, "Pid_Prx_Wpt_Data record\n", on_proximity_waypoint},
    {kL001RecordIds.records, "Pid_Records # of Records record\n", on_records},
    {kL001RecordIds.route_header, "Pid_Rte_Hdr record\n", on_route_header},
    {kL001RecordIds.route_waypoint, "Pid_Rte_Wpt_Data record\n", on_route_waypoint},
    {31, "Pid_Almanac_Data record\n", on_almanac},
    {kL001RecordIds.track_point, "Pid_Trk_Data record\n", on_track_point},
    {kL001RecordIds.waypoint, "Pid_Wpt_Data record\n", on_waypoint},
    {40, "Voltages record\n", on_voltages},
    {51, "PVT data record\n", on_pvt},
    {kPidProductRequest, "Received unexpected SEND ID\n", on_unexpected_product_request},
    // Newer receivers (A201 routes, A301/A302 tracks) send these too.
    {kL001RecordIds.route_link, "Pid_Rte_Link_Data record\n", on_route_link},
    {kL001RecordIds.track_header, "Pid_Trk_Hdr record\n", on_track_header},
};

// L002 numbers the same records differently but shares the handlers: date and time is 20 here and
// 14 under L001. An identifier missing from this table ends the run once identification is over.
constexpr PacketRoute kL002Routes[] = {
    {4, "Pid_Almanac_Data2 record\n", on_almanac},
    {kL002RecordIds.transfer_complete, "Pid_Xfer_Cmplt2 record\n", on_transfer_complete},
    {20, "Pid_Date_Time_Data2 record\n", on_date_time},
    {24, "Pid_Position_Data2 record\n", on_position},
    {kL002RecordIds.proximity, "Pid_Prx_Wpt_Data2 record\n", on_proximity_waypoint},
    {kL002RecordIds.records, "Pid_Records2 # of Records record\n", on_records},
    {kL002RecordIds.route_header, "Pid_Rte_Hdr2 record\n", on_route_header},
    {kL002RecordIds.route_waypoint, "Pid_Rte_Wpt_Data2 record\n", on_route_waypoint},
    {kL002RecordIds.waypoint, "Pid_Wpt_Data2 record\n", on_waypoint},
};

// N is deduced from the table, so a route can be added without updating a length. Returns null
// when no entry matches; with duplicates the first entry wins.
template <std::size_t N>
const PacketRoute* find_route(const PacketRoute (&routes)[N], uint8_t pid) {
    for (const PacketRoute& route : routes)
        if (route.pid == pid) return &route;
    return nullptr;
}

void run_route(const PacketRoute& route) {
    if (route.trace_line) trace_text(route.trace_line);
    route.handler();
}

void report_and_trace(const char* text) {
    std::fputs(text, stderr);
    trace_text(text);
}

}  // namespace

// Returns normally after a handled packet and also after an overflow, with nothing to tell the
// caller which it was.
void next_packet() {
    switch (receive_packet()) {
        case GarminReceive::packet: dispatch_packet(); return;
        case GarminReceive::overflow: {
            const GarminFrameParser& frame = garmin_link.frame;
            // A unit left in NMEA mode talks text, not packets: bytes that do
            // not even open as a frame are worth a look.
            if (!link_state.receiver_identified && frame.size() > 0 && frame.bytes()[0] != kDle)
                report_if_nmea_mode(frame.bytes(), frame.size(), port_speed(kGarminDefaultSpeed));
            // The size comes from the frame itself, because received_length still describes the
            // last good frame.
            std::fprintf(stderr, "GPS communication protocol error length:%d\n", static_cast<int>(frame.size()));
            dump_bytes(stderr, frame.bytes(), frame.size());
            return;
        }
        // There is no break because this call ends the run; if it returned, control would fall
        // into the NAK case below.
        case GarminReceive::receiver_gone: end_run_receiver_silent();
        case GarminReceive::too_many_bad_frames:
            std::fputs("Too Many NAKS in reading from GPS, aborting\n", stderr);
            terminate(6);
    }
}

void dispatch_packet() {
    const uint8_t pid = packet_id();
    // The common table comes first because these packets must be handled while link_protocol is
    // still -1, as the protocol array is during identification.
    if (const PacketRoute* route = find_route(kCommonRoutes, pid)) {
        run_route(*route);
        if (pid == kPidProtocolArray) trace_text("Pid_Protocol_Array record\n");
        return;
    }
    const PacketRoute* route = nullptr;
    if (garmin_link.link_protocol == 1) {
        route = find_route(kL001Routes, pid);
        // Under L001 an unknown identifier is shown and logged, and the run goes on. Identifier
        // 99, for example, is reported as 0x63 (099 dec).
        if (!route) {
            char heading[96];
            std::snprintf(heading, sizeof heading,
                          "New Garmin Record ID found: 0x%02x (%03d dec).  Entire message is:\n", pid, pid);
            std::fputs(heading, stderr);
            dump_frame_to_error_stream();
            trace_text(heading);
            trace_dump(garmin_link.frame.bytes(), garmin_link.received_length);
            return;
        }
    } else if (garmin_link.link_protocol == 2) {
        route = find_route(kL002Routes, pid);
    }
    if (route) {
        run_route(*route);
        return;
    }
    // Reached without a route when the protocol is anything but L001. During identification such a
    // packet is dropped, though receive_packet() has already acknowledged it on the serial link;
    // afterwards it ends the run with exit code 7.
    if (garmin_link.identifying) return;
    if (garmin_link.link_protocol == -1) {
        report_and_trace("Link Protocol Violation, aborting...\n");
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "Unknown Link Protocol L%03d, aborting\n", garmin_link.link_protocol);
        report_and_trace(text);
    }
    terminate(7);
}

}  // namespace tesk
