/*
 * Finds out which receiver is on the link and which protocols and data types it speaks, and keeps
 * the answer in garmin_identity and garmin_link for later requests. identify_garmin drives the
 * exchange; on_product_data and on_protocol_array store the replies. When no protocol array came,
 * select_from_table fills the same fields from the product number and software version, so it
 * needs the product data first. Both ways end in choose_command_codes, which fixes the codes that
 * send_command puts into its packets.
 */
#include "garmin/identify.h"

#include <cstdio>

#include "base/messages.h"
#include "base/run_steps.h"
#include "base/settings.h"
#include "garmin/garmin_link.h"
#include "garmin/garmin_packets.h"
#include "garmin/garmin_records.h"
#include "garmin/garmin_usb.h"
#include "garmin/packet_handlers.h"
#include "serial/clock.h"
#include "serial/link_state.h"
#include "serial/port.h"
#include "serial/serial_port.h"
#include "serial/trace.h"

namespace tesk {

// Shared by the request senders and the printing functions; reset_garmin_identity puts it back to
// its initial values.
GarminIdentity garmin_identity;

namespace {

// Receivers that send no protocol array, by product identifier and software
// version. Rows of one product are consecutive; the first whose bound applies
// is taken: a bound -v applies below version v, a bound v >= 0 from version
// v on (0: every version). Link 1 = L001, 2 = L002; command 10 = A010,
// 11 = A011; the rest are data type and transfer numbers, -1 unsupported.
struct CapabilityRow {
    int16_t product_id;
    // Compared with the software version as a plain integer: -301 accepts 300 and refuses 301,
    // while 361 accepts 361 and above.
    int16_t version_bound;
    int16_t link;
    int16_t command;
    int16_t waypoint_data;
    int16_t route_header;
    int16_t route_waypoint;
    int16_t track_transfer;
    int16_t track_data;
    int16_t proximity_transfer;
    int16_t proximity_data;
    int16_t almanac_data;
};

// The order within a product matters, because version 290 of product 77 meets -301, -350 and -361
// alike and must get the first. Keep negative bounds in order of rising version, and put a row
// with a nonnegative bound after them.
constexpr CapabilityRow kCapabilityTable[] = {
//  product bound  link   cmd   wpt  rhdr  rwpt  trkA  trkD  prxA  prxD   alm
    {  13,    0,    1,   10,  100,  201,  100,  300,  300,  400,  400,  500},
    {  14,    0,    1,   10,  100,  200,  100,  300,  300,  400,  400,  500},
    {  15,    0,    1,   10,  151,  200,  151,  300,  300,  400,  400,  500},
    {  18,    0,    1,   10,  100,  201,  100,  300,  300,  400,  400,  500},
    {  20,    0,    2,   11,  150,  201,  150,   -1,   -1,  400,  450,  550},
    {  22,    0,    1,   10,  152,  201,  152,  300,  300,  400,  152,  500},
    {  23,    0,    1,   10,  100,  201,  100,  300,  300,  400,  400,  500},
    {  24,    0,    1,   10,  100,  201,  100,  300,  300,  400,  400,  500},
    {  29, -400,    1,   10,  101,  201,  101,  300,  300,  400,  101,  500},
    {  29,  400,    1,   10,  102,  200,  102,  300,  300,  400,  102,  500},
    {  31,    0,    1,   10,  100,  201,  100,  300,  300,   -1,   -1,  500},
    {  33,    0,    2,   11,  150,  201,  150,   -1,   -1,  400,  450,  550},
    {  34,    0,    2,   11,  150,  201,  150,   -1,   -1,  400,  450,  550},
    {  35,    0,    1,   10,  100,  201,  100,  300,  300,  400,  400,  500},
    {  36, -300,    1,   10,  152,  201,  152,  300,  300,  400,  152,  500},
    {  36,  300,    1,   10,  152,  201,  152,  300,  300,   -1,   -1,  500},
    {  39,    0,    1,   10,  151,  201,  151,  300,  300,   -1,   -1,  500},
    {  41,    0,    1,   10,  100,  201,  100,  300,  300,   -1,   -1,  500},
    {  42,    0,    1,   10,  100,  201,  100,  300,  300,  400,  400,  500},
    {  44,    0,    1,   10,  101,  201,  101,  300,  300,  400,  101,  500},
    {  45,    0,    1,   10,  152,  201,  152,  300,  300,   -1,   -1,  500},
    {  47,    0,    1,   10,  100,  201,  100,  300,  300,   -1,   -1,  500},
    {  48,    0,    1,   10,  154,  201,  154,  300,  300,   -1,   -1,  501},
    {  49,    0,    1,   10,  102,  201,  102,  300,  300,  400,  102,  501},
    {  50,    0,    1,   10,  152,  201,  152,  300,  300,   -1,   -1,  501},
    {  52,    0,    2,   11,  150,  201,  150,   -1,   -1,  400,  450,  550},
    {  53,    0,    1,   10,  152,  201,  152,  300,  300,   -1,   -1,  501},
    {  55,    0,    1,   10,  100,  201,  100,  300,  300,   -1,   -1,  500},
    {  56,    0,    1,   10,  100,  201,  100,  300,  300,   -1,   -1,  500},
    {  59,    0,    1,   10,  100,  201,  100,  300,  300,   -1,   -1,  500},
    {  61,    0,    1,   10,  100,  201,  100,  300,  300,   -1,   -1,  500},
    {  62,    0,    1,   10,  100,  201,  100,  300,  300,   -1,   -1,  500},
    {  64,    0,    2,   11,  150,  201,  150,   -1,   -1,  400,  450,  551},
    {  71,    0,    1,   10,  155,  201,  155,  300,  300,   -1,   -1,  501},
    {  72,    0,    1,   10,  104,  201,  104,  300,  300,   -1,   -1,  501},
    {  73,    0,    1,   10,  103,  201,  103,  300,  300,   -1,   -1,  501},
    {  74,    0,    1,   10,  100,  201,  100,  300,  300,   -1,   -1,  500},
    {  76,    0,    1,   10,  102,  201,  102,  300,  300,  400,  102,  501},
    {  77, -301,    1,   10,  100,  201,  100,  300,  300,  400,  400,  501},
    {  77, -350,    1,   10,  103,  201,  103,  300,  300,  400,  403,  501},
    {  77, -361,    1,   10,  103,  201,  103,  300,  300,   -1,   -1,  501},
    {  77,  361,    1,   10,  103,  201,  103,  300,  300,  400,  403,  501},
    {  87,    0,    1,   10,  103,  201,  103,  300,  300,  400,  403,  501},
    {  95,    0,    1,   10,  103,  201,  103,  300,  300,  400,  403,  501},
    {  96,    0,    1,   10,  103,  201,  103,  300,  300,  400,  403,  501},
    {  97,    0,    1,   10,  103,  201,  103,  300,  300,   -1,   -1,  501},
    {  98,    0,    2,   11,  150,  201,  150,   -1,   -1,  400,  450,  551},
    { 100,    0,    1,   10,  103,  201,  103,  300,  300,  400,  403,  501},
    { 105,    0,    1,   10,  103,  201,  103,  300,  300,  400,  403,  501},
    { 106,    0,    1,   10,  103,  201,  103,  300,  300,  400,  403,  501},
};

// Request codes under A010 and A011. Under A011 the proximity request is 17
// (code 3 means nothing to an A011 receiver).
struct CommandRow {
    GarminCommand command;
    unsigned a010;
    unsigned a011;
};

// Each command needs a row here: command_code gives 0 for one without, and 0 is also the code of
// abort_transfer.
constexpr CommandRow kCommandCodes[] = {
    {GarminCommand::abort_transfer, 0, 0},  {GarminCommand::send_almanac, 1, 4},
    {GarminCommand::send_position, 2, 2},   {GarminCommand::send_proximity, 3, 17},
    {GarminCommand::send_routes, 4, 8},     {GarminCommand::send_time, 5, 20},
    {GarminCommand::send_track, 6, 6},      {GarminCommand::send_waypoints, 7, 21},
    {GarminCommand::power_off, 8, 26},      {GarminCommand::send_voltages, 17, 17},
    {GarminCommand::send_display, 32, 32},  {GarminCommand::start_pvt, 49, 49},
    {GarminCommand::stop_pvt, 50, 50},
};

// The product request: identifier 254, one data byte.
constexpr uint8_t kProductRequest[] = {kPidProductRequest, 1, 0x20};

// After the product data a receiver with a protocol array sends it at once;
// one without sends nothing more.
constexpr int64_t kProtocolArrayWaitMs = 300;

// Does not return, which lets select_from_table use its row pointer without another test.
[[noreturn]] void protocols_unknown() {
    std::fputs("No Protocol Array and Protocol not in Table\n", stderr);
    std::fputs("  program can't continue.\n", stderr);
    terminate(10);
}

// Codes and Records identifier follow the receiver's command and link
// protocol; any command protocol other than A010 and A011 cannot be spoken.
bool choose_command_codes(int command) {
    // Refuses before anything is written, so the codes and Records identifier in force stay as
    // they were.
    if (command != 10 && command != 11) return false;
    garmin_identity.use_a011_codes = command == 11;
    // Reads the link protocol, so both callers store garmin_link.link_protocol before they call
    // this function.
    garmin_identity.records_pid = record_ids(garmin_link.link_protocol).records;
    return true;
}

// The reference to an array of 16 keeps sizeof at the buffer's size, where a pointer parameter
// would give the pointer's. With 'A', 10 becomes "A010" and 0 becomes "A000"; a negative number
// becomes "None".
void format_protocol(char (&out)[16], char letter, int value) {
    if (value < 0)
        std::snprintf(out, sizeof out, "None");
    else
        std::snprintf(out, sizeof out, "%c%03d", letter, value);
}

}  // namespace

unsigned command_code(GarminCommand command) {
    for (const CommandRow& row : kCommandCodes)
        if (row.command == command) return garmin_identity.use_a011_codes ? row.a011 : row.a010;
    return 0;
}

// Depends on use_a011_codes at the time of the call: send_time goes out as 5 under A010 and as 20
// under A011.
void send_command(GarminCommand command, const char* label) {
    const unsigned code = command_code(command);
    // Identifier, data size 2, then the code with its low byte first: code 20 gives the data bytes
    // 0x14 0x00.
    const uint8_t packet[] = {command_packet_id(), 2, static_cast<uint8_t>(code & 0xff),
                              static_cast<uint8_t>(code >> 8)};
    send_packet(packet, sizeof packet, label);
}

// A product number outside the listed groups gives 0. on_product_data stores the result next to
// the product number, so a change here takes effect at the next identification.
int product_family(int product_id) {
    switch (product_id) {
        case 31: case 41: case 56: case 59: case 62: case 73: case 77: case 87: case 96: case 97:
        case 105: case 106: case 116:
            return 1;
        case 71: case 72: return 2;
        case 119: return 3;
        case 67: case 118: return 4;
        default: return 0;
    }
}

void open_garmin_device() {
    // A negative index means that no port was chosen and counts as port 1, the same as index 0;
    // index 2 gives port 3.
    const int com = settings.port_index < 0 ? 1 : settings.port_index + 1;
    // The range test comes first, so com_device_path is asked about ports 1 to 4 and no higher
    // one; higher ports go straight to the serial branch.
    if (com <= 4 && is_usb_port(com_device_path(com)))
        open_garmin_usb(com_device_path(com));
    else
        open_serial_port(settings.port_index, port_speed(kGarminDefaultSpeed));
    // Runs after either kind of port is open, since identification needs a working link. A later
    // call in the same run finds the flag set and skips the exchange.
    if (!link_state.receiver_identified) identify_garmin();
}

void identify_garmin() {
    if (link_state.receiver_identified) return;
    // Stays set for the whole exchange and is cleared only after the protocols are settled, so
    // code that runs inside next_packet can tell these packets from later ones.
    garmin_link.identifying = true;
    // Can go out before the command protocol is known, because abort_transfer is 0 under both A010
    // and A011. The next_packet after it takes the acknowledgement, which over USB usb_receive
    // supplies itself from pending_ack.
    send_command(GarminCommand::abort_transfer, "Gabort");
    next_packet();
    send_packet(kProductRequest, sizeof kProductRequest, "Send ID");
    // Cleared just before the read, so a nonzero value afterwards belongs to this request and not
    // to the abort before it.
    garmin_link.ack_status = 0;
    next_packet();
    // The request is repeated once. If the repeat also leaves the status at 0, the exchange still
    // goes on to the read for the product data.
    if (garmin_link.ack_status == 0) {
        send_packet(kProductRequest, sizeof kProductRequest, "Send ID");
        next_packet();
    }
    next_packet();  // the product data
    // A protocol array follows at once when the receiver has one: go on as
    // soon as it starts to arrive, or after the pause without it.
    const int64_t deadline = link_clock().now_ms() + link_timeout_ms(kProtocolArrayWaitMs);
    // Reading without this test would make a receiver without an array wait through the link's
    // full silence. Over USB, the packet that ended the wait is held and handed to this
    // next_packet.
    if (packet_arrives_by(deadline)) next_packet();
    // The flag is set by on_protocol_array, so a table row does not overwrite what the receiver
    // itself reported.
    if (!garmin_identity.protocols.from_protocol_array) select_from_table();
    garmin_link.identifying = false;
    // on_product_data sets this too; setting it here covers an exchange that ended without product
    // data but with a protocol array.
    link_state.receiver_identified = true;
}

void on_product_data() {
    // A repeated request can bring the product data twice; the second packet is dropped here, as
    // is one that arrives later in the run.
    if (link_state.receiver_identified) return;
    ProductInfo& product = garmin_identity.product;
    const uint8_t* data = packet_data();
    const std::size_t length = packet_data_length();
    product = ProductInfo{};
    // Both numbers are 16 bits, low byte first: 0x4D 0x00 is product 77 and 0x69 0x01 is version
    // 361, which together select the last row of product 77. A packet too short for a number
    // leaves that field at its initial value.
    if (length >= 2) product.product_id = static_cast<int16_t>(data[0] | (data[1] << 8));
    if (length >= 4) product.software_version = static_cast<int16_t>(data[2] | (data[3] << 8));
    product.product_family = product_family(product.product_id);
    // NUL-terminated strings from byte 4; the last may lack its NUL.
    bool first = true;
    // Data of four bytes or fewer skips the loop, leaving the description and further strings
    // empty.
    std::size_t at = 4;
    while (at < length) {
        std::size_t end = at;
        while (end < length && data[end] != 0) ++end;
        std::string text(reinterpret_cast<const char*>(data + at), end - at);
        if (first) {
            // Blanks are cut from both ends: "  AB " has begin 2 and last 3, which gives "AB". A
            // text of blanks alone has no such position and becomes an empty description.
            const std::size_t begin = text.find_first_not_of(' ');
            const std::size_t last = text.find_last_not_of(' ');
            product.description = begin == std::string::npos ? "" : text.substr(begin, last - begin + 1);
            // Cleared even when the first text was empty, so a later text does not move up to
            // become the description.
            first = false;
        } else if (!text.empty()) {
            // Kept with its blanks, in the order sent; empty texts are left out.
            product.further_strings.push_back(text);
        }
        // Steps over the NUL. For a last text without one, end equals length, so at passes length
        // and the loop ends.
        at = end + 1;
    }
    link_state.receiver_identified = true;
}

// Walks a list of three-byte entries, a tag letter and a number, in which the data types of a
// transfer protocol follow that protocol. A later array replaces an earlier one completely.
void on_protocol_array() {
    ProtocolSet& p = garmin_identity.protocols;
    p = ProtocolSet{};
    // With -1, an array that lacks a P or L entry shows "None" for it in print_protocols.
    p.physical = -1;
    garmin_link.link_protocol = -1;
    const uint8_t* data = packet_data();
    // The 6 bytes are the frame around the data, as load_frame builds it: DLE, identifier, size,
    // checksum, DLE and ETX. Testing first keeps the unsigned subtraction from wrapping, and the
    // division drops an incomplete last entry: length 19 leaves 13 bytes, so 4 entries.
    const std::size_t count = garmin_link.received_length >= 6 ? (garmin_link.received_length - 6) / 3 : 0;
    // The tag is at 3 * i and the number follows it, low byte first: 'A' 0xC9 0x00 is A201.
    auto number = [&](std::size_t i) { return data[3 * i + 1] | (data[3 * i + 2] << 8); };
    // The data types that follow a transfer protocol, as many as it has.
    auto take = [&](std::size_t& i, int* first, int* second, int* third = nullptr) {
        // The index is the loop's own, taken by reference, so entries consumed here are not
        // visited again. Past the end of the array nothing is read, and the field keeps its
        // initial value.
        if (first && i + 1 < count) *first = number(++i);
        if (second && i + 1 < count) *second = number(++i);
        if (third && i + 1 < count) *third = number(++i);
    };
    // For A201 D201 D103 D210, the A entry takes the three after it as route header, route point
    // and route link; i then rests on D210 and the loop moves on to the next protocol.
    for (std::size_t i = 0; i < count; ++i) {
        const char tag = static_cast<char>(data[3 * i]);
        const int n = number(i);
        if (tag == 'P') {
            p.physical = n;
        } else if (tag == 'L') {
            garmin_link.link_protocol = n;
        } else if (tag == 'A') {
            // The number's range tells what an A entry is for. One outside the ranges below is
            // skipped, and so are its data types, since their tag is none of P, L and A.
            if (n >= 10 && n <= 99) {
                p.command = n;
            } else if (n >= 100 && n <= 199) {
                p.waypoint_transfer = n;
                take(i, &p.waypoint_data, nullptr);
            } else if (n >= 200 && n <= 299) {
                p.route_transfer = n;
                // A201 and later send a link record between route points.
                take(i, &p.route_header, &p.route_waypoint, n >= 201 ? &p.route_link : nullptr);
            } else if (n >= 300 && n <= 399) {
                p.track_transfer = n;
                // A301 and later send a track header before each track's points.
                take(i, &p.track_data, n >= 301 ? &p.track_point : nullptr);
                // With A301 D310 D301, track_data receives 310 and track_point 301, so the header
                // type is copied from track_data. With A300 D300, track_data is the point type
                // itself.
                if (n >= 301) p.track_header = p.track_data;
            } else if (n >= 400 && n <= 499) {
                p.proximity_transfer = n;
                take(i, &p.proximity_data, nullptr);
            } else if (n >= 500 && n <= 599) {
                p.almanac_transfer = n;
                take(i, &p.almanac_data, nullptr);
            } else if (n >= 600 && n <= 699) {
                p.date_time_transfer = n;
                take(i, &p.date_time_data, nullptr);
            } else if (n >= 700 && n <= 799) {
                p.position_transfer = n;
                take(i, &p.position_data, nullptr);
            } else if (n >= 800 && n <= 899) {
                p.pvt_transfer = n;
                take(i, &p.pvt_data, nullptr);
            }
        }
    }
    // Tells identify_garmin to leave the table alone and print_protocols which source to name. The
    // codes are chosen after the loop, when the link protocol is known wherever its entry stood.
    p.from_protocol_array = true;
    // An array receiver is asked in its own command protocol; with one the
    // program cannot speak it keeps the A010 codes.
    choose_command_codes(p.command);
}

void select_from_table() {
    const ProductInfo& product = garmin_identity.product;
    const CapabilityRow* found = nullptr;
    bool product_seen = false;
    for (const CapabilityRow& row : kCapabilityTable) {
        if (row.product_id != product.product_id) {
            // Rows of one product stand together, so the first foreign row after them ends the
            // search.
            if (product_seen) break;
            continue;
        }
        product_seen = true;
        // Product 77 with version 355 fails -301 and -350 and passes 355 < 361, so it gets D103
        // waypoints and no proximity transfer.
        const bool applies = row.version_bound < 0 ? product.software_version < -row.version_bound
                                                   : product.software_version >= row.version_bound;
        if (applies) {
            found = &row;
            break;
        }
    }
    // Reached for a product without rows as well as for a version that none of its rows covers.
    if (!found) protocols_unknown();
    ProtocolSet& p = garmin_identity.protocols;
    // Has to be stored before choose_command_codes below, which looks up the Records identifier by
    // it.
    garmin_link.link_protocol = found->link;
    p.command = found->command;
    p.waypoint_transfer = 100;
    p.waypoint_data = found->waypoint_data;
    // A200 has no link record between route points, so route_link is not set here, which matches
    // how on_protocol_array treats numbers below 201.
    p.route_transfer = 200;
    p.route_header = found->route_header;
    p.route_waypoint = found->route_waypoint;
    p.track_transfer = found->track_transfer;
    p.track_data = found->track_data;
    p.proximity_transfer = found->proximity_transfer;
    p.proximity_data = found->proximity_data;
    p.almanac_transfer = 500;
    p.almanac_data = found->almanac_data;
    p.date_time_transfer = 600;
    p.date_time_data = 600;
    p.position_transfer = 700;
    p.position_data = 700;
    p.pvt_transfer = -1;
    p.pvt_data = -1;
    // The present rows hold only 10 and 11, which are accepted; a new row with another command
    // protocol would end the run here.
    if (!choose_command_codes(p.command)) {
        std::fprintf(stderr, "Unknown Command Protocol:A%03d  Aborting...\n", p.command);
        terminate(7);
    }
}

// Prints what on_product_data stored and asks the receiver nothing, so identification has to come
// first.
void print_product() {
    const ProductInfo& product = garmin_identity.product;
    std::printf("Product ID: %d\n", product.product_id);
    std::printf("%s\n", product.description.c_str());
    for (const std::string& line : product.further_strings) std::printf("%s\n", line.c_str());
}

void print_protocols() {
    const ProductInfo& product = garmin_identity.product;
    const ProtocolSet& p = garmin_identity.protocols;
    std::printf("\nProduct ID: %d, Version string: '%s'\n\n", product.product_id, product.description.c_str());
    std::printf("This GPS supports the following Protocols (source: %s)\n\n",
                p.from_protocol_array ? "GPS Protocol Array" : "Garmin Protocol Table");
    // line2 overwrites a and b at each call, so a line must be printed before the next one is
    // formatted. The route line needs a third value and fills the buffers itself.
    char a[16], b[16], c[16];
    auto line2 = [&](const char* format, char la, int va, char lb, int vb) {
        format_protocol(a, la, va);
        format_protocol(b, lb, vb);
        std::printf(format, a, b);
    };
    // The product data protocol is printed as the constant A000, since neither source stores a
    // number for it.
    line2("Product Data      : %s, Physical      : %s\n", 'A', 0, 'P', p.physical);
    line2("Link              : %s, Command       : %s\n", 'L', garmin_link.link_protocol, 'A', p.command);
    line2("Waypoint Transfer : %s, Waypoint Data : %s\n", 'A', p.waypoint_transfer, 'D', p.waypoint_data);
    format_protocol(a, 'A', p.route_transfer);
    format_protocol(b, 'D', p.route_header);
    format_protocol(c, 'D', p.route_waypoint);
    std::printf("Route Transfer    : %s, Route Header  : %s, Route Data: %s\n", a, b, c);
    // For an array receiver with A301 or later, the data type shown here is that of the track
    // header, because track_data holds it.
    line2("Track Transfer    : %s, Track Data    : %s\n", 'A', p.track_transfer, 'D', p.track_data);
    line2("Proximity Transfer: %s, Proximity Data: %s\n", 'A', p.proximity_transfer, 'D', p.proximity_data);
    line2("Almanac Transfer  : %s, Almanac Data  : %s\n", 'A', p.almanac_transfer, 'D', p.almanac_data);
    line2("Date/Time Transfer: %s, Date/Time Data: %s\n", 'A', p.date_time_transfer, 'D', p.date_time_data);
    line2("Position Transfer : %s, Position Data : %s\n", 'A', p.position_transfer, 'D', p.position_data);
    line2("PVT Transfer      : %s, PVT Data      : %s\n", 'A', p.pvt_transfer, 'D', p.pvt_data);
}

// Clears the product, the protocols and the command choice, but not link_state.receiver_identified
// or garmin_link.link_protocol, which belong to other objects.
void reset_garmin_identity() { garmin_identity = GarminIdentity{}; }

namespace {
// Registers the reset through a static object, so identity data from one run does not carry over
// into the next within the same process.
const RunResetStep reset_at_start{&reset_garmin_identity};
}  // namespace

}  // namespace tesk
