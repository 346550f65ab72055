/*
 * Answers requests for the receiver's own state with packets built from ReportSettings and fixed
 * formulas, so that a test can predict the values. on_request queues complete answers on the
 * receiver, except for the PVT stream, which it merely switches on or off. While the stream runs,
 * next_due_ms gives the time of the next record and tick queues it. pvt_running_, pvt_due_ms_ and
 * pvt_sent_ carry the stream's state between these calls. Device commands take a separate path
 * through on_unacknowledged into the log file.
 */
#include "garmin_sim/reports.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "garmin_sim/receiver.h"

namespace garmin_sim {

namespace {

constexpr uint8_t kPidXferCmplt = 12;
constexpr uint8_t kPidContrast = 11;
constexpr uint8_t kPidBacklight = 15;
constexpr uint8_t kPidVoltages = 40;
constexpr uint8_t kPidPvt = 51;
constexpr uint8_t kPidDisplay = 69;

// Identifiers that differ between L001 and L002.
uint8_t almanac_pid(const Receiver& r) { return r.identity().link_protocol == 2 ? 4 : 31; }
uint8_t time_pid(const Receiver& r) { return r.identity().link_protocol == 2 ? 20 : 14; }
uint8_t position_pid(const Receiver& r) { return r.identity().link_protocol == 2 ? 24 : 17; }

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

void put_u8(std::vector<uint8_t>& to, unsigned value) { to.push_back(static_cast<uint8_t>(value)); }

// Low byte first whatever the byte order of the machine, because the value is shifted and not
// copied: 3647 (0x0E3F) becomes 3F 0E 00 00.
void put_u32(std::vector<uint8_t>& to, uint32_t value) {
    for (int i = 0; i < 4; ++i) to.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void put_f32(std::vector<uint8_t>& to, float value) {
    uint32_t bits;
    // Copies the bit pattern; a conversion to an integer would lose the fraction, and reading
    // through a cast pointer is undefined behaviour.
    std::memcpy(&bits, &value, 4);
    put_u32(to, bits);
}

void put_f64(std::vector<uint8_t>& to, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i) to.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// The built-in constellation: every satellite its own orbit; PRN 5 and 17
// have no almanac (week -1, nothing else known) and PRN 9 and 23 are
// unhealthy (health 0x3F in D501; D500 has no health byte, so their week is -1).
Packet almanac_record(int prn, int data_type, uint8_t pid) {
    const bool missing = prn == 5 || prn == 17;
    const bool unhealthy = prn == 9 || prn == 23;
    Packet p{pid, {}};
    // The mask below turns -1 into 0xFFFF. PRN 9 therefore has week 0xFFFF in D500, but week 1070
    // and health 0x3F in D501.
    const int week = missing || (unhealthy && data_type == 500) ? -1 : 1070;
    put_u16(p.data, static_cast<unsigned>(week) & 0xFFFF);
    const float f = missing ? 0.0f : 1.0f;
    put_f32(p.data, f * 319488.0f);                       // time of applicability
    put_f32(p.data, f * 1.0e-5f * static_cast<float>(prn));   // af0
    put_f32(p.data, f * -3.6e-12f * static_cast<float>(prn)); // af1
    put_f32(p.data, f * 0.0005f * static_cast<float>(prn));   // eccentricity
    // The steps per PRN here are binary fractions, which a float holds exactly: PRN 8 gives 5153.5
    // + 0.25 = 5153.75. Satellites thus differ by values a test can compare without rounding.
    put_f32(p.data, f * (5153.5f + 0.03125f * static_cast<float>(prn)));  // sqrt(A)
    put_f32(p.data, f * (-3.0f + 0.1875f * static_cast<float>(prn)));     // mean anomaly
    put_f32(p.data, f * (1.5f - 0.09375f * static_cast<float>(prn)));     // argument of perigee
    put_f32(p.data, f * (-2.75f + 0.171875f * static_cast<float>(prn)));  // right ascension
    put_f32(p.data, f * -8.0e-9f);                                        // its rate
    put_f32(p.data, f * (0.9375f + 0.001953125f * static_cast<float>(prn)));  // inclination
    // The health byte is the whole difference in length: 2 + 10 * 4 = 42 bytes for D500 and 43 for
    // D501.
    if (data_type == 501) put_u8(p.data, unhealthy ? 0x3F : 0);
    return p;
}

// The numbers of an option value, separated by commas or blanks.
std::vector<double> numbers_of(const std::string& value) {
    std::vector<double> numbers;
    const char* p = value.c_str();
    while (*p) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // Nothing could be read here, so one character is skipped, which also keeps the loop
        // moving. "160x100" gives 160 and 100, just as "160,100" does.
        if (end == p) {
            ++p;
            continue;
        }
        numbers.push_back(v);
        p = end;
    }
    return numbers;
}

// "2000-01-01 12:00:00" as six numbers.
std::vector<double> clock_numbers_of(std::string value) {
    for (char& c : value)
        if (c == '-' || c == ':' || c == 'T') c = ' ';
    return numbers_of(value);
}

}  // namespace

// One column to the right adds 1, or 2 where x / 4 steps, so the shade changes at each pixel. The
// pattern shifts by one shade every five lines. Pixel (5, 7) is (5 + 1 + 1) % 4 = 3.
int display_test_pixel(int x, int y) { return (x + x / 4 + y / 5) % 4; }

// A wrong count of numbers falls through to the final else, so a refused option leaves the
// settings untouched.
bool apply_report_option(const std::string& name, const std::string& value, ReportSettings& s) {
    const std::vector<double> n = numbers_of(value);
    if (name == "almanac" && n.size() == 1 && (n[0] == 500 || n[0] == 501)) {
        s.almanac_type = static_cast<int>(n[0]);
    } else if (name == "clock" && clock_numbers_of(value).size() == 6) {
        const std::vector<double> c = clock_numbers_of(value);
        s.year = static_cast<int>(c[0]);
        s.month = static_cast<int>(c[1]);
        s.day = static_cast<int>(c[2]);
        s.hour = static_cast<int>(c[3]);
        s.minute = static_cast<int>(c[4]);
        s.second = static_cast<int>(c[5]);
    } else if (name == "position" && n.size() == 2) {
        s.latitude = n[0];
        s.longitude = n[1];
    } else if (name == "pvt-interval" && n.size() == 1 && n[0] >= 1) {
        s.pvt_interval_ms = static_cast<long>(n[0]);
    } else if (name == "voltages" && n.size() == 2) {
        s.internal_centivolts = static_cast<int>(n[0]);
        s.external_centivolts = static_cast<int>(n[1]);
    } else if (name == "display" && n.size() == 2) {
        s.display_width = static_cast<int>(n[0]);
        s.display_height = static_cast<int>(n[1]);
    } else if (name == "device-log") {
        s.device_log_path = value;
    } else {
        return false;
    }
    return true;
}

Reports::Reports(ReportSettings settings) : settings_(std::move(settings)) {}

bool Reports::on_request(Receiver& receiver, Command command) {
    switch (command) {
        case Command::send_almanac:
            // Returning false lets the receiver ask the next service for the almanac.
            if (settings_.almanac_type == 0) return false;  // the records file's almanac
            queue_almanac(receiver, command);
            return true;
        case Command::send_time: {
            Packet p{time_pid(receiver), {}};
            put_u8(p.data, static_cast<unsigned>(settings_.month));
            put_u8(p.data, static_cast<unsigned>(settings_.day));
            put_u16(p.data, static_cast<unsigned>(settings_.year));
            put_u16(p.data, static_cast<unsigned>(settings_.hour));
            put_u8(p.data, static_cast<unsigned>(settings_.minute));
            put_u8(p.data, static_cast<unsigned>(settings_.second));
            receiver.queue(p);
            return true;
        }
        case Command::send_position: {
            Packet p{position_pid(receiver), {}};
            put_f64(p.data, settings_.latitude * kRadiansPerDegree);
            put_f64(p.data, settings_.longitude * kRadiansPerDegree);
            receiver.queue(p);
            return true;
        }
        case Command::send_voltages: {
            Packet p{kPidVoltages, {}};
            put_u16(p.data, static_cast<unsigned>(settings_.internal_centivolts) & 0xFFFF);
            put_u16(p.data, static_cast<unsigned>(settings_.external_centivolts) & 0xFFFF);
            receiver.queue(p);
            return true;
        }
        case Command::send_display: {
            const int w = settings_.display_width, h = settings_.display_height;
            // The header is zero except for width and height, low byte first: 160 by 100 puts A0
            // 00 at offset 14 and 64 00 at offset 16.
            Packet header{kPidDisplay, std::vector<uint8_t>(20, 0)};
            header.data[14] = static_cast<uint8_t>(w);
            header.data[15] = static_cast<uint8_t>(w >> 8);
            header.data[16] = static_cast<uint8_t>(h);
            header.data[17] = static_cast<uint8_t>(h >> 8);
            receiver.queue(header);
            // Four pixels share a byte, rounded up so that a partly filled last byte is still
            // sent: 160 pixels take 40 bytes, 161 take 41.
            const int line_bytes = (w + 3) / 4;
            for (int y = 0; y < h; ++y) {
                Packet line{kPidDisplay, {}};
                put_u16(line.data, 1);
                put_u32(line.data, static_cast<uint32_t>(y * line_bytes));
                line.data.resize(6 + static_cast<std::size_t>(line_bytes), 0);
                for (int x = 0; x < w; ++x)
                    line.data[6 + x / 4] |= static_cast<uint8_t>(display_test_pixel(x, y) << (2 * (x % 4)));
                receiver.queue(line);
            }
            return true;
        }
        case Command::start_pvt:
            pvt_running_ = true;
            // A new start begins the series again at record 0, even if the stream was already
            // running.
            pvt_sent_ = 0;
            pvt_due_ms_ = 0;  // the first record at once
            return true;
        case Command::stop_pvt:
            // Stops further records; one already queued on the receiver is not withdrawn.
            pvt_running_ = false;
            pvt_due_ms_ = -1;
            return true;
        default: return false;
    }
}

void Reports::queue_almanac(Receiver& receiver, Command command) {
    Packet count{receiver.records_pid(), {}};
    // Counts the records alone, not this packet or the closing one, and must match the loop below.
    // The host is sent 34 packets in all.
    put_u16(count.data, 32);
    receiver.queue(count);
    for (int prn = 1; prn <= 32; ++prn) receiver.queue(almanac_record(prn, settings_.almanac_type, almanac_pid(receiver)));
    Packet done{kPidXferCmplt, {}};
    // The closing packet repeats the code of the request, which depends on the command protocol: 1
    // under A010, 4 under A011.
    put_u16(done.data, static_cast<unsigned>(receiver.command_code(command)));
    receiver.queue(done);
}

bool Reports::on_unacknowledged(Receiver& receiver, const Packet& packet) {
    const bool light = packet.id == kPidBacklight && packet.data.size() == 1;
    const bool contrast = packet.id == kPidContrast && packet.data.size() == 1;
    // Under L002 command packets have identifier 11, the same as contrast, so the data size tells
    // them apart: one byte for contrast, two for a command. The size test must also come before
    // get_u16 reads those two bytes.
    const bool power_off = packet.id == receiver.command_pid() && packet.data.size() == 2 &&
                           static_cast<int>(get_u16(packet.data, 0)) == receiver.command_code(Command::power_off);
    if (!light && !contrast && !power_off) return false;
    log_device_command(packet);
    return true;
}

void Reports::log_device_command(const Packet& packet) {
    if (settings_.device_log_path.empty()) return;
    // Opened for appending and closed again for each packet, so lines from earlier runs stay and
    // each new one is written out at once. A contrast packet with value 32 is logged as "0b 20". A
    // log that cannot be opened costs a message, not the run.
    std::FILE* out = std::fopen(settings_.device_log_path.c_str(), "a");
    if (!out) {
        std::fprintf(stderr, "garmin_sim: cannot write device log '%s'\n", settings_.device_log_path.c_str());
        return;
    }
    std::fprintf(out, "%02x", packet.id);
    for (uint8_t b : packet.data) std::fprintf(out, " %02x", b);
    std::fputc('\n', out);
    std::fclose(out);
}

int64_t Reports::next_due_ms() const { return pvt_running_ ? pvt_due_ms_ : -1; }

void Reports::tick(Receiver& receiver, int64_t now_ms) {
    if (!pvt_running_ || now_ms < pvt_due_ms_) return;
    // A receiver sends its reports at a fixed rate; a record the host has
    // not taken yet is not piled up behind.
    if (!receiver.busy()) {
        receiver.queue(pvt_record());
        ++pvt_sent_;
    }
    // Counted from now and not from the missed due time, so a late call causes no burst: due at
    // 1000 but called at 1300, the next record is due at 2300 with the default interval.
    pvt_due_ms_ = now_ms + settings_.pvt_interval_ms;
}

Packet Reports::pvt_record() const {
    // The number of records already sent drives the values that change, so the content does not
    // depend on real time. Time of week grows by one second a record whatever pvt_interval_ms is.
    const double k = static_cast<double>(pvt_sent_);
    Packet p{kPidPvt, {}};
    put_f32(p.data, 52.5f + static_cast<float>(pvt_sent_));  // altitude
    put_f32(p.data, 4.5f);                                   // estimated position error
    put_f32(p.data, 3.25f);                                  // horizontal
    put_f32(p.data, 2.75f);                                  // vertical
    put_u16(p.data, 3);                                      // fix type: 3D
    // GPS time of the week: the clock's default day, 2000-01-01 12:00:00 UTC,
    // is a Saturday; GPS time runs 13 leap seconds ahead of UTC.
    put_f64(p.data, 6 * 86400.0 + 12 * 3600.0 + 13 + k);  // time of week
    // Each record moves 0.0001 degrees north and 0.0002 west. With the default position, the
    // record with k = 10 reports 47.6052, -122.3331, converted to radians.
    put_f64(p.data, (settings_.latitude + 0.0001 * k) * kRadiansPerDegree);
    put_f64(p.data, (settings_.longitude - 0.0002 * k) * kRadiansPerDegree);
    put_f32(p.data, 1.5f);     // east velocity
    put_f32(p.data, -0.25f);   // north
    put_f32(p.data, 0.125f);   // up
    put_f32(p.data, -17.5f);   // height of mean sea level
    put_u16(p.data, 13);       // leap seconds
    put_u32(p.data, 3647);     // week number days: 1999-12-26, the week of the clock's default day
    return p;
}

}  // namespace garmin_sim
