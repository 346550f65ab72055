#include "nmea/nmea_receiver.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <string>

#include "base/messages.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "base/text_helpers.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "nmea/nmea_file.h"
#include "nmea/nmea_sentences.h"
#include "nmea/nmea_stream.h"
#include "nmea/nmea_track.h"
#include "serial/clock.h"
#include "serial/keyboard.h"
#include "serial/link_state.h"
#include "serial/serial_port.h"
#include "store/record.h"

namespace tesk {

namespace {

// The speeds NMEA receivers are set to, the standard one first.
constexpr long kNmeaSpeeds[] = {4800, 9600, 19200, 38400, 57600, 115200};
// A receiver sends at least once a second; a few seconds of nothing that
// frames as a sentence means another speed.
constexpr int64_t kListenMs = 3000;
// How often the keyboard and the interrupt are looked at while the line is quiet.
constexpr int64_t kKeyLookMs = 200;
constexpr std::size_t kMaxLine = 4096;
// Bytes the reader lets gather on a slow line before it looks.
constexpr int64_t kBytesPerNap = 64;

volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

enum class LineWait { line, timeout, lost };

// Gathers bytes into `line` up to a line feed; a line cut by the deadline
// stays in `line` for the next call.
LineWait read_port_line(std::string& line, bool& overlong, int64_t deadline) {
    for (;;) {
        // On a slow line the bytes trickle in one at a time: while nothing
        // is buffered, sleeping as long as a short sentence takes on the line
        // lets it arrive in one piece instead of waking up for every byte.
        if (buffered_input() == 0) {
            const int64_t nap_ms = byte_time_us() * kBytesPerNap / 1000;
            if (nap_ms >= 2) {
                const int64_t now = link_clock().now_ms();
                link_clock().sleep_until_ms(std::min(now + nap_ms, deadline));
            }
        }
        uint8_t byte = 0;
        switch (read_byte_until(deadline, byte)) {
            case ByteResult::timeout: return LineWait::timeout;
            case ByteResult::lost: return LineWait::lost;
            case ByteResult::byte: break;
        }
        if (byte == '\n') return LineWait::line;
        if (line.size() < kMaxLine)
            line += static_cast<char>(byte);
        else
            overlong = true;
    }
}

// Listens for a sentence with a right checksum at the port's speed; it is
// left in `line`.
LineWait hear_sentence(std::string& line) {
    const int64_t deadline = link_clock().now_ms() + link_timeout_ms(kListenMs);
    line.clear();
    bool overlong = false;
    for (;;) {
        const LineWait got = read_port_line(line, overlong, deadline);
        if (got != LineWait::line) return got;
        SentenceFrame frame;
        if (!overlong && frame_sentence(line, frame) == LineKind::sentence) return LineWait::line;
        line.clear();
        overlong = false;
    }
}

[[noreturn]] void receiver_lost_at_start() {
    std::fputs("NMEA receiver lost: the device went away\n", stderr);
    terminate(5);
}

// Opens the port and finds the speed the receiver sends at; returns it,
// with the first sentence heard in `first_line`.
long open_at_receiver_speed(std::string& first_line) {
    const long first = port_speed(kNmeaDefaultSpeed);
    if (!link_state.port_open) open_serial_port(settings.port_index, first);
    LineWait heard = hear_sentence(first_line);
    if (heard == LineWait::lost) receiver_lost_at_start();
    if (heard == LineWait::line) return first;
    for (long speed : kNmeaSpeeds) {
        if (speed == first) continue;
        reopen_serial_port(speed);
        heard = hear_sentence(first_line);
        if (heard == LineWait::lost) receiver_lost_at_start();
        if (heard == LineWait::line) {
            std::fprintf(stderr, "NMEA receiver found at %ld baud\n", speed);
            return speed;
        }
    }
    std::fputs("No NMEA sentences at any speed from 4800 to 115200 baud\n", stderr);
    link_state.receiver_silent = true;
    terminate(5);
}

// The status line of an epoch: time, fix, satellites, position.
// context: the run's record, which the coordinate texts are made with.
void print_status(const NmeaFix& fix, void* context) {
    CurrentRecord& current = *static_cast<CurrentRecord*>(context);
    const int32_t seconds = fix.time_ms / 1000;
    std::string line = format_text("%02d:%02d:%02d ", seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    line += fix.fix_dimension == 0 ? "no fix " : format_text("%dD ", fix.fix_dimension);
    if (fix.satellites >= 0)
        line += format_text("%2d sats", fix.satellites);
    else
        line += "-- sats";
    if (fix.fix_dimension != 0) {
        line += ' ';
        line += format_lat_dmm(current, fix.latitude);
        line += ' ';
        line += format_lon_dmm(current, fix.longitude);
        if (fix.has_altitude) line += format_text(" %.1f m", fix.altitude);
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

enum class Stop { none, key, interrupt, count, duration, lost };

}  // namespace

bool is_nmea_word(const std::string& word) { return equals_nocase(word, "NMEA"); }

bool bytes_look_like_nmea(const uint8_t* bytes, std::size_t count) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), count);
    for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1))
        if (looks_like_sentence(text.substr(at))) return true;
    return false;
}

void report_if_nmea_mode(const uint8_t* bytes, std::size_t count, long speed) {
    bool nmea = bytes_look_like_nmea(bytes, count);
    if (!nmea && speed != kNmeaDefaultSpeed) {
        // Sentences at another speed arrive as noise: listen at theirs.
        reopen_serial_port(kNmeaDefaultSpeed);
        std::string line;
        nmea = hear_sentence(line) == LineWait::line;
        if (!nmea) reopen_serial_port(speed);
    }
    if (!nmea) return;
    std::fputs("The GPS sends NMEA sentences, not Garmin packets: it is in NMEA mode.\n"
               "Set its serial interface to Garmin (GRMN/GRMN) in its setup menu, or log it with -i NMEA.\n",
               stderr);
    terminate(5);
}

void log_nmea_receiver(Session& session) {
    CurrentRecord& current = session.record;
    std::string first_line;
    const long speed = open_at_receiver_speed(first_line);
    link_state.receiver_identified = true;
    // Ctrl-C ends the log, not the run: the log is kept and written.
    interrupted = 0;
    struct sigaction action {}, saved {};
    action.sa_handler = on_interrupt;
    sigfillset(&action.sa_mask);
    sigaction(SIGINT, &action, &saved);

    // A live receiver is today: fixes before its first date take today's
    // day at once rather than waiting.
    const std::time_t now = static_cast<std::time_t>(now_unix());
    std::tm utc{};
    gmtime_r(&now, &utc);
    const int32_t today = day_number(utc.tm_mon + 1, utc.tm_mday, utc.tm_year + 1900);
    NmeaStream stream(current, session.stores, now_date_text(current), today, 0, print_status, &current);
    std::fprintf(stderr, "Logging NMEA at %ld baud; x or Ctrl-C ends the log\n", speed);
    stream.take_line(first_line);
    const long duration = nmea_settings.live_duration_seconds;
    const int64_t end = duration > 0 ? link_clock().now_ms() + duration * 1000 : 0;
    std::string line;
    bool overlong = false;
    Stop stop = Stop::none;
    while (stop == Stop::none) {
        const int key = poll_key();
        const int64_t at = link_clock().now_ms();
        if (interrupted)
            stop = Stop::interrupt;
        else if (key == 'x' || key == 'X')
            stop = Stop::key;
        else if (end != 0 && at >= end)
            stop = Stop::duration;
        if (stop != Stop::none) break;
        const int64_t deadline = end != 0 && end < at + kKeyLookMs ? end : at + kKeyLookMs;
        switch (read_port_line(line, overlong, deadline)) {
            case LineWait::timeout: break;
            case LineWait::lost: stop = Stop::lost; break;
            case LineWait::line:
                if (overlong)
                    stream.take_overlong_line();
                else
                    stream.take_line(line);
                line.clear();
                overlong = false;
                if (nmea_settings.live_points > 0 && stream.points() >= nmea_settings.live_points) stop = Stop::count;
                break;
        }
    }
    sigaction(SIGINT, &saved, nullptr);
    // At a count the epoch being gathered would be one point too many.
    stream.finish(stop == Stop::count);
    stream.report("NMEA receiver");
    const long points = stream.points();
    switch (stop) {
        case Stop::lost:
            std::fprintf(stderr, "NMEA receiver lost: the %ld track points logged are kept\n", points);
            run.input_incomplete = true;
            break;
        case Stop::interrupt: std::fprintf(stderr, "Logging ended by Ctrl-C: %ld track points\n", points); break;
        case Stop::key: std::fprintf(stderr, "Logging ended by x: %ld track points\n", points); break;
        default: std::fprintf(stderr, "Logging ended: %ld track points\n", points); break;
    }
    clear_altitude(current);
}

}  // namespace tesk
