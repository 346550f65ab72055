/*
 * Carries out the single requests to a receiver: time, position, almanac, PVT, voltages and
 * display picture, and sends an almanac or device settings to it. A request function clears its
 * flag or state in garmin_reports, sends a command and calls next_packet for each answer it
 * expects. The on_ handlers decode what arrived and leave it in garmin_reports or in the session's
 * record, or print it at once. The request function then learns from the flag or state whether
 * usable data came, so the clearing must precede the command.
 */
#include "garmin/garmin_reports.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/bitmap.h"
#include "base/output.h"
#include "base/io.h"
#include "base/messages.h"
#include "base/run_state.h"
#include "base/run_steps.h"
#include "garmin/garmin_almanac.h"
#include "garmin/garmin_device_commands.h"
#include "garmin/garmin_link.h"
#include "garmin/garmin_packets.h"
#include "garmin/garmin_records.h"
#include "garmin/identify.h"
#include "garmin/packet_handlers.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "serial/clock.h"
#include "serial/keyboard.h"
#include "store/record.h"

namespace tesk {

GarminReportState garmin_reports;

// Replaces the whole state, including any half-captured picture and the capturing flag.
void reset_garmin_reports() { garmin_reports = GarminReportState{}; }

namespace {
const RunResetStep reset_at_start{&reset_garmin_reports};
}  // namespace

namespace {

// Packet identifiers that depend on the link protocol.
bool l002() { return garmin_link.link_protocol == 2; }
// These identifiers differ by link protocol, so they are worked out at each use and follow the
// protocol in force at that moment.
uint8_t almanac_pid() { return l002() ? 4 : 31; }
uint8_t date_time_pid() { return l002() ? 20 : 14; }
constexpr uint8_t kPidXferCmplt = 12;

void send(const std::vector<uint8_t>& bytes, const char* label) { send_packet(bytes.data(), bytes.size(), label); }

// A packet of identifier and data; the size byte is the data's.
std::vector<uint8_t> packet_of(uint8_t pid, const std::vector<uint8_t>& data) {
    // The data must not exceed 255 bytes, as its length has to fit the single size byte. Four data
    // bytes make a packet of six with 4 in the size byte.
    std::vector<uint8_t> bytes(2 + data.size());
    bytes[0] = pid;
    bytes[1] = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), bytes.begin() + 2);
    return bytes;
}

bool is_x(int key) { return operator_key(key) == OperatorKey::exit; }

// Waits until `ms` milliseconds have passed, or until "x" is typed (true).
bool wait_watching_keys(int64_t ms) {
    // The end time is fixed once, so keys other than "x" do not lengthen the wait.
    const int64_t until = link_clock().now_ms() + ms;
    for (;;) {
        const int key = wait_for_key(until);
        // Key 0 means that the time ran out without a key.
        if (key == 0) return false;
        if (is_x(key)) return true;
    }
}

void request_time() {
    garmin_reports.time_received = false;
    send_command(GarminCommand::send_time, "Send GPS Time");
    // Two packets are taken: the acknowledgement of the command, then the record itself.
    next_packet();
    next_packet();
}

void request_position() {
    garmin_reports.position_received = false;
    send_command(GarminCommand::send_position, "Send GPS Position");
    next_packet();
    next_packet();
}

// Written by length and not as a format, so a percent sign in the text is printed as it stands.
void print_to_stdout(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

void on_date_time() {
    const uint8_t* data = packet_data();
    const std::size_t size = packet_data_length();
    GarminDateTime t;
    // A short record changes neither the session's record nor the flag, so the requester reports
    // that nothing was received.
    if (!decode_d600(data, size, t)) {
        std::fprintf(stderr, "Date/time record of %zu bytes is too short (%zu needed); ignored\n", size, kD600Size);
        return;
    }
    if (!garmin_transfer.session) return;
    CurrentRecord& current = garmin_transfer.session->record;
    current.month = t.month;
    current.day = t.day;
    current.year = static_cast<int16_t>(t.year);
    current.hour = t.hour;
    current.minute = t.minute;
    current.second = t.second;
    // show_time and show_position print this text, not the separate fields above.
    current.date_text = d600_date_text(t);
    // Set last, and only when the values have reached a session's record; without a session the
    // request counts as unanswered.
    garmin_reports.time_received = true;
}

void on_position() {
    const uint8_t* data = packet_data();
    const std::size_t size = packet_data_length();
    GarminPosition p;
    if (!decode_d700(data, size, p)) {
        std::fprintf(stderr, "Position record of %zu bytes is too short (%zu needed); ignored\n", size, kD700Size);
        return;
    }
    // Latitude and longitude have no place to go without a session, and the flag stays false.
    if (!garmin_transfer.session) return;
    CurrentRecord& current = garmin_transfer.session->record;
    current.latitude = p.latitude;
    current.longitude = p.longitude;
    garmin_reports.position_received = true;
}

void on_almanac() {
    const uint8_t* data = packet_data();
    const std::size_t size = packet_data_length();
    const int type = garmin_identity.protocols.almanac_data;
    if (!almanac_type_supported(type)) {
        std::fprintf(stderr, "Almanac data record D550 not implemented\n");
        return;
    }
    AlmanacRecord record;
    if (!decode_almanac(data, size, type, record)) {
        std::fprintf(stderr, "Almanac record of %zu bytes is too short for D%03d; ignored\n", size, type);
        return;
    }
    // get_almanac sets almanac_index before it asks for each record. The last argument is true for
    // the first record and false from the second on.
    print_to_stdout(almanac_listing(record, garmin_reports.almanac_index, type, garmin_reports.almanac_index <= 1));
}

void on_voltages() {
    const uint8_t* data = packet_data();
    const std::size_t size = packet_data_length();
    // The values are kept in garmin_reports, so this works without a session; print_voltages reads
    // them after checking the flag.
    if (!decode_voltages(data, size, garmin_reports.voltages)) {
        std::fprintf(stderr, "Voltages record of %zu bytes is too short (%zu needed); ignored\n", size, kVoltagesSize);
        return;
    }
    garmin_reports.voltages_received = true;
}

void on_pvt() {
    const uint8_t* data = packet_data();
    const std::size_t size = packet_data_length();
    GarminPvt pvt;
    if (!decode_d800(data, size, pvt)) {
        std::fprintf(stderr, "PVT record of %zu bytes is too short (%zu needed); ignored\n", size, kD800Size);
        return;
    }
    // Printed as it arrives, with no flag and no copy kept.
    print_to_stdout(pvt_line(pvt));
    // Flushed for each record, so that a program reading the output through a pipe sees the
    // position while it is current.
    std::fflush(stdout);
}

void on_display_data() {
    const uint8_t* data = packet_data();
    const std::size_t size = packet_data_length();
    if (!garmin_reports.capturing) return;  // left over from an aborted capture
    DisplayPicture& display = garmin_reports.display;
    // A header packet starts the picture and any other packet is taken as a line of it. Both calls
    // return an empty text when all went well.
    const std::string problem = is_display_header(data, size) ? start_display_picture(display, data, size)
                                                              : add_display_line(display, data, size);
    // Only the first problem is kept, since later ones are often its consequences.
    if (!problem.empty() && garmin_reports.display_problem.empty()) garmin_reports.display_problem = problem;
}

void get_almanac() {
    // Cleared first, so that a missing Records packet gives a count of 0 and not the count of an
    // earlier transfer.
    garmin_link.record_count = 0;
    send_command(GarminCommand::send_almanac, "GetGPSstart from  getAlmanac");
    next_packet();  // the acknowledgement
    next_packet();  // the Records packet
    // Copied, so that the loop keeps its limit whatever the packets inside it do to the link's
    // counter.
    const long count = garmin_link.record_count;
    if (count == 0) std::fprintf(stderr, "GPS: No almanac records to send\n");
    for (long i = 1; i <= count; ++i) {
        garmin_reports.almanac_index = static_cast<int>(i);
        // The receiver is asked for each record with an acknowledgement of
        // the previous one.
        send({kPidAck, 2, 31, 0}, "Send Next ALM record");
        next_packet();
    }
    next_packet();
    // The length is tested before the two bytes are read. They form the code with the low byte
    // first, so 1, 0 means code 1.
    const bool end = packet_id() == kPidXferCmplt && packet_data_length() >= 2 &&
                     (packet_data()[0] | packet_data()[1] << 8) == static_cast<int>(command_code(GarminCommand::send_almanac));
    std::fputs(end ? "\n" : "No Almanac EOF received\n", stdout);
}

void show_time(CurrentRecord& current) {
    request_time();
    // Without this test the date_text of an earlier record would be printed as the receiver's
    // time.
    if (!garmin_reports.time_received) {
        std::fprintf(stderr, "GPS: no date/time record received\n");
        return;
    }
    std::printf("%s\n", current.date_text.c_str());
}

void show_position(Session& session, int every_seconds) {
    CurrentRecord& current = session.record;
    for (;;) {
        request_position();
        request_time();
        // A missing position ends the repetition as well, not just this one line.
        if (!garmin_reports.position_received) {
            std::fprintf(stderr, "GPS: no position record received\n");
            return;
        }
        const std::string latitude = format_lat_dmm(current, current.latitude);
        const std::string longitude = format_lon_dmm(current, current.longitude);
        std::printf("T  %s %s %s\n", latitude.c_str(), longitude.c_str(), current.date_text.c_str());
        std::fflush(stdout);
        // Zero or a negative interval prints one line. An interval of 5 waits 5000 ms after each
        // line, and "x" ends the loop; 1000LL keeps the product in 64 bits.
        if (every_seconds <= 0 || wait_watching_keys(1000LL * every_seconds)) return;
    }
}

void show_pvt(Session&, int count) {
    if (garmin_identity.protocols.pvt_transfer < 0) {
        std::fprintf(stderr, "PVT Not supported by this GPS (%s).\n", garmin_identity.product.description.c_str());
        return;
    }
    send_command(GarminCommand::start_pvt, "Start sending PVT Data");
    next_packet();
    // A count of 0 runs until "x" is typed. The loop counts packets taken, so one that on_pvt
    // rejects as too short counts as well.
    for (int received = 0; count == 0 || received < count; ++received) {
        // Polled before each packet, without waiting for a key.
        if (is_x(poll_key())) break;
        next_packet();
    }
    // Reached both after the full count and after "x", because the receiver would otherwise go on
    // sending.
    send_command(GarminCommand::stop_pvt, "Stop sending PVT Data");
    next_packet();
}

void print_voltages() {
    garmin_reports.voltages_received = false;
    send_command(GarminCommand::send_voltages, "Send Voltages");
    next_packet();
    next_packet();
    if (!garmin_reports.voltages_received) {
        std::fprintf(stderr, "GPS: no voltages record received\n");
        return;
    }
    print_to_stdout(voltages_line(garmin_reports.voltages));
}

void send_almanac_file() {
    // The whole file is read and checked before anything goes to the
    // receiver: an almanac is sent whole or not at all.
    std::string text(kMaxAlmanacListing + 1, '\0');
    // The buffer is one byte larger than the longest listing allowed, so a file that is too long
    // shows by its size instead of being cut off unnoticed.
    text.resize(std::fread(text.data(), 1, text.size(), run.input_file));
    std::vector<AlmanacUploadRecord> records;
    const std::string problem = read_almanac_listing(text, records);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\nAlmanac file '%s' not sent to the GPS.\n", problem.c_str(), run.input_path.c_str());
        // Marks the run as failed, since the message alone does not.
        run.write_failed = true;
        return;
    }
    // The receiver's almanac layout and packet identifiers are read only after this call.
    open_garmin_device();
    const int type = garmin_identity.protocols.almanac_data;
    if (!almanac_type_supported(type)) {
        std::fprintf(stderr, "Almanac Protocol Record D%03d not implemented\n", type);
        run.write_failed = true;
        return;
    }
    // The fixed number of satellites is announced, not the number found in the file; this holds
    // because PRNs missing from the file are sent too. The count goes in the low byte, with 0 as
    // the high byte.
    send({garmin_identity.records_pid, 2, static_cast<uint8_t>(kAlmanacSatellites), 0}, "Send number of sats");
    next_packet();
    for (const AlmanacUploadRecord& r : records) {
        send(packet_of(almanac_pid(), encode_almanac(r.record, type)), r.label);
        // One answer is taken after each record before the next is sent.
        next_packet();
    }
    // The time comes from the computer's clock and is sent after the records but before the
    // terminator.
    send(packet_of(date_time_pid(), encode_d600(d600_from_unix(now_unix()))), "Sending UTC date/time");
    next_packet();
    const int end_code = command_code(GarminCommand::send_almanac);
    // The end packet repeats the code of the almanac command, low byte first.
    send({kPidXferCmplt, 2, static_cast<uint8_t>(end_code & 0xFF), static_cast<uint8_t>(end_code >> 8)},
         "Almanac terminator");
    next_packet();
    // Records for PRNs the file skips (and unhealthy ones) go with week -1,
    // which the receiver takes as "no almanac": only the others count.
    std::size_t satellites = 0;
    for (const AlmanacUploadRecord& r : records)
        if (r.record.week != -1) ++satellites;
    std::fprintf(stderr, "Almanac of %zu satellites sent to the GPS (%zu records).\n", satellites, records.size());
}

void device_commands(const OutputRequest& request) {
    DeviceCommandSettings& s = device_command_settings;
    // A level of -1 means that none was asked for, and the earlier setting stays.
    if (request.backlight_level != -1) s.backlight_level = request.backlight_level;
    if (request.contrast_level != -1) s.contrast_level = request.contrast_level;
    // Added, not assigned, so requests from several calls accumulate.
    s.power_off_requests += request.power_off_requests;
    DeviceTarget target;
    target.product_id = garmin_identity.product.product_id;
    target.software_version = garmin_identity.product.software_version;
    target.command_pid = command_packet_id();
    target.power_off_code = command_code(GarminCommand::power_off);
    // The packets go out one after the other without waiting for an answer.
    for (const DevicePacket& p : device_command_packets(s, target)) send(p.bytes, p.label);
}

void capture_garmin_display() {
    // Only a few products are known to send their display; for the others
    // the request is tried all the same, and only a failed one says why it
    // may have failed (a warning before a capture that works would mislead).
    const int product = garmin_identity.product.product_id;
    const bool known_to_send = product == 67 || product == 71 || product == 72 || product == 119;
    garmin_reports.display = DisplayPicture{};
    garmin_reports.display_problem.clear();
    // Must be set before the command goes out, as on_display_data drops everything that arrives
    // while it is false.
    garmin_reports.capturing = true;
    send_command(GarminCommand::send_display, "Send GPS display");
    next_packet();
    next_packet();
    DisplayPicture& display = garmin_reports.display;
    // Not started means that the second packet was no usable header; without one the number of
    // lines is unknown and the loop below could not run.
    if (!display.started) {
        garmin_reports.capturing = false;
        // Lines the receiver may still send would only be in the way.
        send_command(GarminCommand::abort_transfer, "Gabort");
        if (!known_to_send) std::fprintf(stderr, "Warning.  Product may not support display download\n");
        std::fprintf(stderr, "%s\n", garmin_reports.display_problem.empty() ? "No display header received; no picture"
                                                                          : garmin_reports.display_problem.c_str());
        run.write_failed = true;
        return;
    }
    std::fprintf(stderr, "L000 of %3d\r", display.lines);
    // One packet is taken per line announced in the header, so the header must have been read
    // before this point.
    for (int i = 1; i <= display.lines; ++i) {
        std::fprintf(stderr, "L%03d\r", i);
        next_packet();
        const OperatorKey key = poll_operator_key();
        // Any key stops the capture, but only the exit key also ends the run, with exit code 0.
        if (key != OperatorKey::none) {
            garmin_reports.capturing = false;
            send_command(GarminCommand::abort_transfer, "Gabort");
            if (key == OperatorKey::exit) {
                std::fprintf(stderr, "\nOperator Exit\n");
                terminate(0);
            }
            // A picture cut short is not written: no file rather than a broken one.
            std::fprintf(stderr, "\nOperator Abort\n");
            return;
        }
    }
    garmin_reports.capturing = false;
    std::fprintf(stderr, "\n");
    // Judges the finished picture as a whole. If it is faulty, the first problem met while
    // receiving is printed before it, as the likelier cause.
    if (const std::string problem = display_picture_problem(display); !problem.empty()) {
        if (!garmin_reports.display_problem.empty()) std::fprintf(stderr, "%s\n", garmin_reports.display_problem.c_str());
        std::fprintf(stderr, "%s\n", problem.c_str());
        run.write_failed = true;
        return;
    }
    Output out;
    if (!open_output(out)) return;
    write_bitmap16(out, display.picture);
    // Buffered output may fail only when it is closed, so the result of closing decides whether
    // the file counts as written.
    if (!out.close()) run.write_failed = true;
}

}  // namespace tesk
