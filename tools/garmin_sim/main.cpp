// garmin_sim: plays a Garmin receiver on a pseudo-terminal.
//
//   garmin_sim [options]
//
// Prints the device path of the pty on its first output line; point the host
// at it (for tesk: TESK_COM1=<path> tesk -i G45D). Runs until SIGTERM/SIGINT.
//
// Its options are the text of kUsage below (garmin_sim --help prints it).
#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "garmin_sim/receiver.h"
#include "garmin_sim/reports.h"
#include "garmin_sim/transfers.h"
#include "sim/pty.h"

using namespace garmin_sim;

namespace {

// Turns the command line into an Options value, then runs one simulated receiver on a
// pseudo-terminal until its serve loop returns. Command-line options and config file lines go
// through the same name-and-value function, so a setting means the same in both places. Setup
// follows a fixed order: settings, link and command protocol, records, terminal, and only then the
// receiver with its two services. Once serving ends, the uploads are saved and the state of the
// line is reported, and the loop's result becomes the exit code.
constexpr const char kUsage[] = R"(Usage: garmin_sim [options]
Plays a Garmin receiver on a pseudo-terminal and prints its device path on
the first output line (for tesk: TESK_COM1=<path> tesk -i G45D). Runs until
SIGTERM/SIGINT.

The receiver (each also a line "<name> <value>" of a --config file, where
values may hold blanks):
  --product N        product identifier (77)
  --version N        software version x 100 (361)
  --description T    description string
  --string T         a further string of the product data (repeatable)
  --protocols LIST   send a protocol array with these entries, blank- or
                     comma-separated ("P000,L001,A010,A100,D103");
                     link and command protocol follow from it
  --link N           link protocol without an array: 1 = L001, 2 = L002
  --command N        command protocol without an array: 10 = A010, 11 = A011
  --config FILE      read receiver settings from FILE
  --records FILE     records to send (see transfers.h)
  --uploads FILE     where uploaded records are saved
Its reports (see reports.h):
  --almanac 500|501  a built-in almanac of 32 satellites in this data type
                     (PRN 5 and 17 missing, 9 and 23 unhealthy); without it
                     the records file's almanac list is sent
  --clock "YYYY-MM-DD hh:mm:ss"   the receiver's clock (2000-01-01 12:00:00)
  --position LAT,LON position in degrees (47.6042,-122.3311)
  --pvt-interval MS  one PVT record every MS milliseconds (1000)
  --voltages I,E     internal and external voltage x 100 (612,1350)
  --display W,H      display size of the screen capture (160,100)
  --device-log FILE  device commands received (light, contrast, power
                     off), one packet a line in hexadecimal
The line and its faults:
  --baud N           pace the bytes at N bits per second
  --raw              make the pty raw itself (otherwise the host must)
  --silent           answer nothing
  --silent-after N   answer N host packets, then nothing
  --exit-after N     end after N host packets (the host sees a lost device)
  --nak-every N      refuse every N-th host packet with a NAK
  --bad-checksum-every N   send every N-th frame with a wrong checksum
  --noise-every N    put noise bytes before every N-th frame
  --echo             send every byte of the host straight back
  --line-report FILE at the end, write the line's mode to FILE ("cooked"
                     when canonical input, echo and output processing are
                     on as a fresh pty has them, else "raw"), to check that
                     the host put its settings back
  --help             print this help and exit
)";

}  // namespace

namespace {

// Everything the settings can change, filled in the order they are read. A repeated setting
// overwrites the earlier one, except "string", which appends; an option placed after --config
// therefore overrides the file.
struct Options {
    Identity identity;
    ReportSettings reports;
    Faults faults;
    std::string records_path;
    std::string uploads_path;
    long baud = 0;
    bool raw = false;
    // These two flags record that a protocol was named explicitly. The number alone can't tell
    // this, since a given value may equal the default.
    bool link_given = false;
    bool command_given = false;
    std::string line_report_path;
};

// An empty path means no report was asked for. If the terminal can't be queried or the file can't
// be opened, it returns quietly and the exit code is unaffected.
void write_line_report(const sim::Pty& pty, const std::string& path) {
    if (path.empty()) return;
    termios t{};
    if (tcgetattr(pty.holder, &t) != 0) return;
    // All three flags must be on to count as cooked: with ICANON and ECHO set but OPOST cleared,
    // the report says "raw".
    const bool cooked = (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_oflag & OPOST);
    if (std::FILE* out = std::fopen(path.c_str(), "w")) {
        std::fputs(cooked ? "cooked\n" : "raw\n", out);
        std::fclose(out);
    }
}

std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    // The appended blank closes the last item, so no extra push is needed after the loop.
    for (char c : text + " ") {
        if (c == ' ' || c == ',' || c == '\t') {
            // Runs of separators yield no empty items: "P000, L001" gives "P000" and "L001",
            // although a comma and a blank stand between them.
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}

// Declared ahead because apply and read_config call each other: a "config" setting may itself
// stand in a config file.
bool read_config(const std::string& path, Options& options);

// Applies one setting; false when the name is unknown.
bool apply(const std::string& name, const std::string& value, Options& o) {
    // Converted up front for every setting, but used only by the numeric ones. Text without
    // leading digits gives 0, and trailing text is ignored, so "361x" counts as 361.
    const long number = std::strtol(value.c_str(), nullptr, 10);
    if (name == "product") o.identity.product_id = static_cast<int>(number);
    else if (name == "version") o.identity.software_version = static_cast<int>(number);
    else if (name == "description") o.identity.description = value;
    else if (name == "string") o.identity.further_strings.push_back(value);
    else if (name == "protocols") {
        o.identity.protocols = split_list(value);
        // Naming a list also turns on sending it; the link and command protocols are drawn from it
        // later, in main, when all settings are known.
        o.identity.send_protocol_array = true;
    } else if (name == "link") {
        o.identity.link_protocol = static_cast<int>(number);
        o.link_given = true;
    } else if (name == "command") {
        o.identity.command_protocol = static_cast<int>(number);
        o.command_given = true;
    } else if (name == "config") return read_config(value, o);
    else if (name == "records") o.records_path = value;
    else if (name == "uploads") o.uploads_path = value;
    else if (name == "baud") o.baud = number;
    else if (name == "silent-after") o.faults.silent_after = number;
    else if (name == "exit-after") o.faults.exit_after = number;
    else if (name == "nak-every") o.faults.nak_every = number;
    else if (name == "bad-checksum-every") o.faults.bad_checksum_every = number;
    else if (name == "noise-every") o.faults.noise_every = number;
    else if (name == "line-report") o.line_report_path = value;
    else if (apply_report_option(name, value, o.reports)) return true;
    else return false;
    return true;
}

// Applies the lines from top to bottom and stops at the first one that fails; settings from
// earlier lines stay in options.
bool read_config(const std::string& path, Options& options) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "garmin_sim: cannot read config file '%s'\n", path.c_str());
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        // Files with CRLF line ends leave a carriage return after getline, which would otherwise
        // become part of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Only the first blank separates: "description GPS 45" gives the value "GPS 45". Without a
        // blank, substr takes the whole line as the name and the value is empty.
        const std::size_t blank = line.find(' ');
        const std::string name = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        // The three switches take no value, so they are handled here and in main rather than in
        // apply.
        if (name == "silent") options.faults.silent = true;
        else if (name == "echo") options.faults.echo = true;
        else if (name == "raw") options.raw = true;
        else if (!apply(name, value, options)) {
            std::fprintf(stderr, "garmin_sim: unknown setting '%s' in '%s'\n", name.c_str(), path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

// Exit codes: 0 after --help, 2 for bad arguments or records that don't load, 3 when no pty can be
// opened, otherwise the result of serve.
int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg.rfind("--", 0) != 0) {
            std::fprintf(stderr, "garmin_sim: unexpected argument '%s'\n", arg.c_str());
            return 2;
        }
        const std::string name = arg.substr(2);
        if (name == "silent") options.faults.silent = true;
        else if (name == "echo") options.faults.echo = true;
        else if (name == "raw") options.raw = true;
        else if (i + 1 < argc && apply(name, argv[i + 1], options)) ++i;
        else {
            std::fprintf(stderr, "garmin_sim: bad option '%s'\n", arg.c_str());
            return 2;
        }
    }
    // An array's L and A entries say what the receiver speaks, unless
    // --link / --command overrule them.
    {
        // Works on a copy so that explicit choices survive: with --link 2 and an array holding
        // L001 and A010, the link protocol stays 2 while the command protocol comes from the
        // array.
        Identity from_array = options.identity;
        apply_protocol_list(from_array);
        if (!options.link_given) options.identity.link_protocol = from_array.link_protocol;
        if (!options.command_given) options.identity.command_protocol = from_array.command_protocol;
    }

    Transfers transfers;
    // Loaded before the pty is opened, so a failure ends the program before any device path is
    // printed.
    if (!transfers.load(options.records_path)) return 2;
    transfers.set_upload_path(options.uploads_path);

    // Installed before the path is announced, since a host script may send its stop signal as soon
    // as it has read that line.
    sim::install_stop_handlers();
    sim::Pty pty;
    if (!sim::open_pty(pty, options.raw)) return 3;
    pty.baud = options.baud;
    sim::announce(pty);

    Receiver receiver(pty, options.identity, options.faults);
    // The reports answer first: a built-in almanac overrides the records file's.
    Reports reports(options.reports);
    receiver.add_service(reports);
    receiver.add_service(transfers);
    const int code = receiver.serve();
    // Runs only after serve has returned, so the file is written once, at the end of the session.
    transfers.save_uploads();
    // Read after serving, while the pty object still exists, to catch the mode the host left
    // behind.
    write_line_report(pty, options.line_report_path);
    return code;
}
