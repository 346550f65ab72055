// lowrance_sim: plays a Lowrance/Eagle receiver on a pseudo-terminal, so that
// tesk can be tried and tested without one. It prints the device path on its
// first output line; point TESK_COM1 at it:
//
//   tools/lowrance_sim --contents unit.txt &   # prints e.g. /dev/pts/7
//   TESK_COM1=/dev/pts/7 tesk -i LWRD
//
// Its options are the text of kUsage below (lowrance_sim --help prints it).
//
// The uploads the host sends are checked as a unit would (uploads.h); a run
// with a failed check ends with exit code 3.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "lowrance_sim/extras.h"
#include "lowrance_sim/unit.h"
#include "sim/pty.h"

namespace lowrance_sim {
namespace {

// Zero turns a fault off, except for silent_after and vanish_after, where 0 is a real setting:
// --silent-after 0 ignores the very first command. These two use -1 for off.
struct Faults {
    long speed = 0;
    bool silent = false;
    long silent_after = -1;
    long vanish_after = -1;
    bool echo = false;
    bool noise = false;
    long bad_header_sum = 0;
    long drop = 0;
    long late_command = 0;
};

// Cuts the host's bytes into command frames.
class CommandReader {
public:
    // True when a whole command has arrived; code and data are then set.
    bool feed(uint8_t b, uint16_t& code, Bytes& data) {
        // Between frames, bytes are skipped until an 81 directly follows a 55. Remembering just
        // the previous byte is enough for stray ones: in 55 55 81 the second 55 is the one that
        // pairs.
        if (filled_ == 0) {
            if (b == 0x81 && previous_ == 0x55) {
                header_[0] = 0x55;
                header_[1] = 0x81;
                filled_ = 2;
            }
            previous_ = b;
            return false;
        }
        if (filled_ < 8) {
            header_[filled_++] = b;
            if (filled_ < 8) return false;
            // The length is sent low byte first: 04 01 is 4 + 256 = 260 data bytes.
            length_ = static_cast<std::size_t>(header_[4] | header_[5] << 8);
            data_.clear();
            // A command without data carries no data sum either, so it is complete with its eighth
            // header byte and falls through to the end of feed().
            if (length_ > 0) return false;
        } else {
            data_.push_back(b);
            // The data is followed by its one-byte sum: for a length of 6, seven bytes are awaited
            // and the last is then taken off.
            if (data_.size() < length_ + 1) return false;
            data_.pop_back();  // the data sum
        }
        // Back to hunting for the next 55 81. data_ can stay filled, as the next complete header
        // clears it.
        filled_ = 0;
        previous_ = 0;
        code = static_cast<uint16_t>(header_[2] | header_[3] << 8);
        data = data_;
        return true;
    }

private:
    uint8_t header_[8]{};
    std::size_t filled_ = 0;
    std::size_t length_ = 0;
    uint8_t previous_ = 0;
    Bytes data_;
};

constexpr const char kUsage[] = R"(Usage: lowrance_sim [options]
Plays a Lowrance/Eagle unit on a pseudo-terminal and prints its device path
on the first output line; point TESK_COM1 at it.

Options (faults are off unless named):
  --contents FILE     unit contents (see unit.cpp); without it an empty unit
  --save FILE         at exit, the contents (with what the host wrote) to FILE
  --log FILE          one line per command received: speed, code, data
  --speed N           answers only while the host's port is set to N baud
  --baud N            a slow line: bytes go out paced at N baud
  --silent            never answers
  --silent-after N    answers the first N commands, then nothing
  --vanish-after N    the device disappears on the command after the N-th
                      answer (the simulator exits)
  --echo              the line echoes every byte the host sends
  --noise             noise bytes (stray 55s, lone 81s) before every answer
  --bad-header-sum N  every N-th answer has a wrong header sum
  --drop N            every N-th command is not answered
  --late N            the answer to the N-th command is held back and goes
                      out right after the answer to the next command (a
                      unit that answers a command and its re-send)
  --display W,ROWS[,nogrey]  a display to capture (display.h)
  --help              print this help and exit

The contents file (examples/lowrance_unit.txt is one) holds "name value"
lines; the header of tools/lowrance_sim/unit.cpp describes them.
)";

// Returns the exit code: 1 when the pseudo-terminal cannot be opened or the contents cannot be
// saved, 2 for bad options or contents, 3 for a failed check, otherwise 0.
int run(int argc, char** argv) {
    Faults faults;
    Extras extras;
    std::string contents, save, log_path;
    long baud = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Null on the last word. That is an error only for options that call take(), so a flag
        // such as --echo may come last.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Moves the loop's own i past the value, so an option must call it exactly once.
        auto take = [&]() -> const char* {
            if (!value) {
                std::fprintf(stderr, "lowrance_sim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            ++i;
            return value;
        };
        if (const int used = extra_option(extras, argc, argv, i)) {
            // The loop's ++i accounts for one word: --display uses 2, so 1 is added here.
            i += used - 1;
            continue;
        }
        // The numeric options go through atol, which gives 0 for text that is no number; for
        // --drop or --speed that means off.
        if (a == "--contents") contents = take();
        else if (a == "--save") save = take();
        else if (a == "--log") log_path = take();
        else if (a == "--speed") faults.speed = std::atol(take());
        else if (a == "--baud") baud = std::atol(take());
        else if (a == "--silent") faults.silent = true;
        else if (a == "--silent-after") faults.silent_after = std::atol(take());
        else if (a == "--vanish-after") faults.vanish_after = std::atol(take());
        else if (a == "--echo") faults.echo = true;
        else if (a == "--noise") faults.noise = true;
        else if (a == "--bad-header-sum") faults.bad_header_sum = std::atol(take());
        else if (a == "--drop") faults.drop = std::atol(take());
        else if (a == "--late") faults.late_command = std::atol(take());
        else {
            std::fprintf(stderr, "lowrance_sim: unknown option %s\n", a.c_str());
            return 2;
        }
    }

    Unit unit;
    if (!contents.empty() && !unit.load(contents)) return 2;
    // The order matters: the trails must be loaded before they are laid out in memory, and the
    // extras add their own memory after that. All of it is done before the host learns the device
    // path.
    unit.build_memory();
    prepare_extras(extras, unit);
    std::FILE* log = log_path.empty() ? nullptr : std::fopen(log_path.c_str(), "w");

    sim::Pty pty;
    if (!sim::open_pty(pty, true)) return 1;
    pty.baud = baud;
    sim::install_stop_handlers();
    sim::announce(pty);

    CommandReader reader;
    std::optional<Bytes> held;  // a late answer
    // commands counts every complete command, even one that is then ignored; answers counts the
    // replies made, including one held back. --silent-after, --drop and --late go by the first,
    // --vanish-after and --bad-header-sum by the second.
    long commands = 0, answers = 0;
    bool vanished = false;
    uint8_t buffer[512];
    while (!sim::stop_requested() && !vanished) {
        // The deadline 100 ms ahead brings the loop back to its stop test even while the host
        // sends nothing.
        const long n = sim::read_until(pty, buffer, sizeof buffer, sim::now_ms() + 100);
        if (n < 0) break;
        if (n > 0 && faults.echo) sim::write_bytes(pty, buffer, static_cast<std::size_t>(n));
        // One read may hold several commands or a piece of one; the reader keeps its state from
        // one read to the next.
        for (long k = 0; k < n; ++k) {
            uint16_t code = 0;
            Bytes data;
            if (!reader.feed(buffer[k], code, data)) continue;
            ++commands;
            // Asked anew for each command, since the host may change its port's speed during a
            // run.
            const long host_speed = sim::host_speed(pty);
            if (log) {
                std::fprintf(log, "%ld %04x", host_speed, code);
                for (uint8_t b : data) std::fprintf(log, " %02x", b);
                std::fprintf(log, "\n");
                std::fflush(log);
            }
            // A command skipped here or by the next two tests is logged and counted but never
            // carried out, so a write lost this way leaves the unit unchanged. With --drop 3 these
            // are commands 3, 6, 9 and so on.
            if (faults.speed && host_speed != faults.speed) continue;
            if (faults.silent || (faults.silent_after >= 0 && commands > faults.silent_after)) continue;
            if (faults.drop && commands % faults.drop == 0) continue;
            // The device goes away on the command after the last answer, so
            // that the host has read every answer it got before it is gone.
            if (faults.vanish_after >= 0 && answers >= faults.vanish_after) {
                vanished = true;
                break;
            }
            std::optional<Bytes> reply = answer_with_extras(extras, unit, code, data);
            if (!reply) continue;
            ++answers;
            // Byte 7 of a frame is its header sum. This has to come before the noise, which moves
            // the frame seven bytes back.
            if (faults.bad_header_sum && answers % faults.bad_header_sum == 0) (*reply)[7] ^= 0x5A;
            if (faults.noise) {
                // Ends in 55 so that the answer's own 55 81 follows a stray 55.
                static const Bytes noise{0x55, 0x00, 0x81, 0x81, 0x13, 0x55, 0x55};
                reply->insert(reply->begin(), noise.begin(), noise.end());
            }
            // The command has already taken effect; just its answer waits. With --late 3 it
            // follows the answer to command 4, or the next answer sent if command 4 gets none.
            if (commands == faults.late_command) {
                held = *reply;
                continue;
            }
            sim::write_bytes(pty, reply->data(), reply->size());
            if (held) {
                sim::write_bytes(pty, held->data(), held->size());
                held.reset();
            }
        }
    }
    // A vanished device still goes through the checks and the save below.
    if (vanished) {
        // The device goes away as an unplugged adapter does: the host's reads fail.
        ::close(pty.master);
        ::close(pty.holder);
    }
    if (log) std::fclose(log);
    const bool checks_passed = finish_extras(extras);
    // A failed save returns 1 even when a check has failed too.
    if (!save.empty() && !unit.save(save)) {
        std::fprintf(stderr, "lowrance_sim: cannot write %s\n", save.c_str());
        return 1;
    }
    return checks_passed ? 0 : 3;
}

}  // namespace
}  // namespace lowrance_sim

int main(int argc, char** argv) { return lowrance_sim::run(argc, argv); }
