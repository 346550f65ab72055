// nmea_player: plays an NMEA log onto a pseudo-terminal as a receiver sends
// it, so that tesk's live NMEA input can be tried and tested without one. It
// prints the device path on its first output line; point TESK_COM1 at it:
//
//   tools/nmea_player --log drive.nmea &   # prints e.g. /dev/pts/7
//   TESK_COM1=/dev/pts/7 tesk -i NMEA -o drive.gpx
//
// Playing starts when the host has set its port up, and pauses while the
// host has closed it. The sentences of one time of day are a cycle; one
// cycle goes out per 1/rate seconds.
//
// Options (faults are off unless named):
//   --log FILE        the log to play (lines as they are, comments dropped)
//   --baud N          the receiver's speed (default 4800): bytes go out paced
//                     at N baud; while the host's port is set to another speed
//                     the host gets noise, as on a real line
//   --rate R          cycles per second (default 1; 0: as fast as the line)
//   --repeat          plays the log again and again
//   --noise N         every N-th line has one byte changed (its checksum fails)
//   --cut N           every N-th line is cut short before its checksum
//   --lose-after N    the device disappears after N cycles (the player exits);
//                     without it, and without --repeat, at the end of the log
//   --quiet-after N   after N cycles the receiver sends nothing more (it stays
//                     connected until the player is stopped)
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sim/pty.h"

namespace {

struct Options {
    std::string log;
    long baud = 4800;
    double rate = 1;
    bool repeat = false;
    long noise = 0;
    long cut = 0;
    long lose_after = -1;
    long quiet_after = -1;
};

// The time of day a sentence carries ("" for one without): the field after
// the address for GGA, RMC, GNS and ZDA, the fifth for GLL.
std::string time_of(const std::string& line) {
    if (line.size() < 7 || line[0] != '$') return {};
    const std::string type = line.substr(3, 3);
    int field = 0;
    if (type == "GGA" || type == "RMC" || type == "GNS" || type == "ZDA")
        field = 1;
    else if (type == "GLL")
        field = 5;
    else
        return {};
    std::size_t at = 0;
    for (int i = 0; i < field; ++i) {
        at = line.find(',', at);
        if (at == std::string::npos) return {};
        ++at;
    }
    const std::size_t end = line.find_first_of(",*", at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The log as cycles of lines.
std::vector<std::vector<std::string>> read_cycles(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<std::string>> cycles(1);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::string t = time_of(line);
        if (!t.empty() && t != current) {
            if (!current.empty() && !cycles.back().empty()) cycles.emplace_back();
            current = t;
        }
        cycles.back().push_back(line);
    }
    if (cycles.back().empty()) cycles.pop_back();
    return cycles;
}

// The host has the port open and set up: it made the line raw.
bool host_ready(const sim::Pty& pty) {
    termios t{};
    return tcgetattr(pty.holder, &t) == 0 && !(t.c_lflag & ICANON);
}

bool send(sim::Pty& pty, std::string bytes, const Options& options) {
    // At the wrong speed a receiver's bytes arrive as other bytes.
    if (sim::host_speed(pty) != options.baud)
        for (char& c : bytes) c = static_cast<char>(0x80 | ((c * 7) & 0x7f));
    return sim::write_bytes(pty, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

int play(const Options& options) {
    const auto cycles = read_cycles(options.log);
    if (cycles.empty()) {
        std::fprintf(stderr, "nmea_player: no lines in %s\n", options.log.c_str());
        return 2;
    }
    sim::Pty pty;
    if (!sim::open_pty(pty, false)) return 2;
    pty.baud = options.baud;
    sim::install_stop_handlers();
    sim::announce(pty);
    const int64_t cycle_ms = options.rate > 0 ? static_cast<int64_t>(1000 / options.rate) : 0;
    long played = 0, lines = 0;
    for (std::size_t next = 0; !sim::stop_requested();) {
        if (next == cycles.size()) {
            if (!options.repeat) break;
            next = 0;
        }
        if (!host_ready(pty)) {
            // The host drops what waits on the line once it has set its
            // port up: a moment later the line is its own.
            while (!host_ready(pty) && !sim::stop_requested()) sim::sleep_ms(10);
            sim::sleep_ms(100);
            continue;
        }
        const int64_t start = sim::now_ms();
        for (const std::string& line : cycles[next]) {
            std::string bytes = line;
            ++lines;
            if (options.noise > 0 && lines % options.noise == 0 && bytes.size() > 8) bytes[bytes.size() / 2] ^= 0x01;
            if (options.cut > 0 && lines % options.cut == 0) {
                bytes.resize(bytes.size() / 2);  // cut short: the next line follows at once
            } else {
                bytes += "\r\n";
            }
            if (!send(pty, bytes, options)) break;
        }
        ++next;
        if (++played == options.lose_after) break;
        if (played == options.quiet_after) {
            while (!sim::stop_requested()) sim::sleep_ms(50);
            break;
        }
        if (cycle_ms > 0) sim::sleep_ms(start + cycle_ms - sim::now_ms());
    }
    // The device disappears: the host sees a hang-up.
    ::close(pty.master);
    ::close(pty.holder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto take = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "nmea_player: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--log")
            options.log = take();
        else if (a == "--baud")
            options.baud = std::atol(take());
        else if (a == "--rate")
            options.rate = std::atof(take());
        else if (a == "--repeat")
            options.repeat = true;
        else if (a == "--noise")
            options.noise = std::atol(take());
        else if (a == "--cut")
            options.cut = std::atol(take());
        else if (a == "--quiet-after")
            options.quiet_after = std::atol(take());
        else if (a == "--lose-after")
            options.lose_after = std::atol(take());
        else {
            std::fprintf(stderr, "nmea_player: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (options.log.empty()) {
        std::fprintf(stderr, "nmea_player: --log FILE is needed\n");
        return 2;
    }
    return play(options);
}
