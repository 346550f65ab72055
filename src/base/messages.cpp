/*
 * Turns message numbers into text on standard output, records failures in run, and ends the
 * process. report_error and the input failure functions return to their caller. They leave marks
 * in run that stop_on_input_failure and run_exit_code later turn into an exit code. Fatal
 * messages, limits, lack of memory and the help screens all go through terminate, which releases
 * what the run holds in a fixed order before std::exit. A caught signal takes a separate and
 * shorter path through abort_catcher, which shares only the exit actions with terminate.
 */
#include "base/messages.h"

#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <unistd.h>

#include "base/exit_actions.h"
#include "base/run_state.h"
#include "base/run_steps.h"
#include "base/settings.h"
#include "base/version.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, Clang through __has_feature. The latter is
// asked in a nested #if, because a preprocessor that lacks __has_feature could not parse the call.
#define TESK_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESK_SANITIZED_BUILD 1
#endif
#endif
#ifndef TESK_SANITIZED_BUILD
// Defined as 0 rather than left undefined, so that install_signal_handlers can test the value with
// a plain #if.
#define TESK_SANITIZED_BUILD 0
#endif

namespace tesk {

namespace {

struct NumberedMessage {
    int number;
    const char* text;  // printf format; %s is the message's argument
};

// Looked up by number, so gaps and order do not matter. Each text must end in '\n', since
// print_message puts a reason in front of it, and may hold one %s at most, since only the first is
// replaced.
constexpr NumberedMessage kMessages[] = {
    {1, "Bad color input\n"},
    {2, "Color must have 'T' or 'O' as first character\n"},
    {3, "Bad size input\n"},
    {4, "Size must have 'T' or 'O' as first character\n"},
    {5, "Alignment must be NW N NE W E SW S or SE: -w %s\n"},
    {10, "Output w/o proper input\n"},
    {15, "COM Port must 1-4\n"},
    {17, "Invalid line style selection -r %s\n"},
    {18, "Invalid line width selection -r %s\n"},
    {19, "Invalid line color selection -r %s\n"},
    {20, "Invalid circle parameter selection -p %s\n"},
    {21, "Invalid output file name: %s, file skipped\n"},
    {22, "Invalid -r parameter: -r %s\n"},
    {23, "Invalid -b parameter: -b %s\n"},
    {26, "Can't open output file '%s'\n"},
    {27, "Invalid line style selection -t %s\n"},
    {28, "Invalid line width selection -t %s\n"},
    {29, "Invalid line color selection -t %s\n"},
    {40, "Too many Proximity waypoints read\n"},
    {41, "Too many waypoints read\n"},
    {42, "Too many track points read\n"},
    {43, "Too many routes read\n"},
    {44, "Too many Route points\n"},
};

// Uses fputs, so a '%' in a help line would print as it stands.
void print_lines(std::initializer_list<const char*> lines) {
    for (const char* line : lines) std::fputs(line, stdout);
}

}  // namespace

// Returns the stored text with its %s still in place; print_message fills it in. The view points
// into a string literal and so stays valid for the whole run.
std::string_view message_format(int n) {
    for (const auto& m : kMessages)
        if (m.number == n) return m.text;
    return {};
}

namespace {

// Fills in the text by replacement instead of passing it to printf, so a '%' in a file name or
// option is harmless. An unknown number gives an empty text and prints nothing.
void print_message(int n, std::string_view argument, std::string_view reason = {}) {
    std::string text(message_format(n));
    if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, argument);
    // Both inserts go just before the final newline: "Can't open output file 'a.gpx'\n" with
    // reason "Permission denied" becomes "Can't open output file 'a.gpx': Permission denied\n".
    if (!reason.empty() && !text.empty() && text.back() == '\n') {
        text.insert(text.size() - 1, ": ");
        text.insert(text.size() - 1, reason);
    }
    std::fputs(text.c_str(), stdout);
}

// Standard output is flushed first so that its earlier messages come before this one when both
// streams share a terminal or file.
void vreport_input_failure(int code, const char* format, std::va_list arguments) {
    std::fflush(stdout);
    std::vfprintf(stderr, format, arguments);
    // The first failure decides the exit code; later ones are printed but do not replace it.
    if (run.input_failure == 0) run.input_failure = code;
}

}  // namespace

void report_error(int n, std::string_view argument, std::string_view reason) {
    // Message 10 is shown once. A repeated call returns here, before the option_refused mark below
    // is reached.
    if (n == 10) {
        if (run.message_10_shown) return;
        run.message_10_shown = true;
    }
    print_message(n, argument, reason);
    std::fflush(stdout);
    // A message about an option of the command line: the run does not go on
    // to read anything once the whole command line has been scanned.
    if (run.scanning_command_line) run.option_refused = true;
}

// If message 10 was already shown, nothing more is printed, but the run still ends.
void report_fatal_error(int n, std::string_view argument, std::string_view reason) {
    report_error(n, argument, reason);
    terminate(kExitFatalMessage);
}

void report_input_failure(int code, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    vreport_input_failure(code, format, arguments);
    va_end(arguments);
}

void report_damaged_input(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    vreport_input_failure(kExitBadInput, format, arguments);
    va_end(arguments);
}

// For callers that already hold a va_list. The list is used up by the call, so a caller that needs
// it again must va_copy it first.
void vreport_damaged_input(const char* format, std::va_list arguments) {
    vreport_input_failure(kExitBadInput, format, arguments);
}

// Under salvage the failure stays recorded in run, so run_exit_code still returns its code at the
// end.
void stop_on_input_failure() {
    if (run.input_failure != 0 && !settings.salvage) terminate(run.input_failure);
}

int run_exit_code() {
    if (run.input_failure != 0) return run.input_failure;
    if (run.option_refused) return kUsageExitCode;
    return run.write_failed ? kExitWriteFailed : kExitSuccess;
}

// Prints through print_message directly, so option_refused is left alone. The argument is empty,
// which suits the limit messages 40 to 44: they have no %s.
void report_limit(int n, const char* hint) {
    print_message(n, {});
    if (hint) std::fputs(hint, stdout);
    std::fflush(stdout);
    terminate(kExitFatalMessage);
}

// Prints the literal format straight to standard error instead of building a std::string, which
// would need memory itself.
void out_of_memory(const char* where) {
    std::fprintf(stderr, "Out of memory in %s -- aborting\n", where);
    terminate(kExitOutOfMemory);
}

namespace {

struct TerminateState {
    TerminateHook hook = nullptr;
};

TerminateState terminate_state;

}  // namespace

void set_terminate_hook(TerminateHook hook) { terminate_state.hook = hook; }

namespace {
// Clears the hook along with the other base state, so a harness has to set its hook after
// run_reset_steps, not before.
void reset_terminate_state() { terminate_state = TerminateState{}; }
const RunResetStep reset_at_start{&reset_terminate_state, ResetPhase::base};
}  // namespace

// The order matters: the hook comes first and may leave by unwinding, in which case nothing below
// runs. If it returns, the normal end goes on.
void terminate(int code) {
    if (terminate_state.hook) terminate_state.hook(code);
    // The port, the console mode and the track temp file of the layers above.
    run_end_steps();
    // Closed after the end steps, so the log is still open while they run. The pointer is cleared
    // so that nothing run later can use the closed file.
    if (run.log_file) {
        std::fclose(run.log_file);
        run.log_file = nullptr;
    }
    // Outputs still being written are dropped: their temporary files go and
    // the files they were to replace stay as they were.
    run_exit_actions();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

// Like the other help screens, it ends through terminate, so the end steps and exit actions run
// here too.
void show_usage() {
    std::printf("GARMIN/Lowrance/Eagle\n Upload/Download/File Conversion %s%s%s %s %s PST\n", kVersionMajor,
                kVersionMinor, kVersionPlatform, kBuildDate, kBuildTime);
    print_lines({
        "Windows Command Line Version\n",
        "\nUSAGE:zevuz <options> <-i input -i input ...> <-o output -i output ...>\n",
        "\nFor more information:\n",
        "-h I for input help\n",
        "-h O for output help\n",
    });
    terminate(0);
}

void show_version() {
    std::printf("tesk %s%s%s\n", kVersionMajor, kVersionMinor, kVersionPlatform);
    terminate(0);
}

void show_input_help() {
    print_lines({
        "  SA, text;Garmin64;Fugawi:.fwp,.trk;Ozi:.evt,.plt,.rte,.wpt;GPX:.gpx or GPS units\n",
        " -i <fname> - input file  (?.sa[345], ?.g64 ?.gpl ?.fwp ?.trk ?.gpx, etc)\n",
        "Use -2,-3 or -4 to set standard COM Port 2-4  (default is COM1 IO: 0x3f8 IRQ: 4)\n\n",
        "  To specify the port parameters use:\n",
        "  -5 Port,IOaddr,IRQ (no spaces allowed) where:\n",
        "     Port is 1-4, IOaddr in hex (0xnnn) or decimal, IRQ (3-15) decimal\n",
        "  -6 BaudRate to set serial port speed\n",
        "\n  tesk -5 1,0x3f8,4  -6 9600 defines a standard COM1 port at 9600 Baud\n\n",
        "    Garmin Lowrance/Eagle\n",
        " -i G45Pn  -------- Send Time/Position record every n seconds (press 'x' to stop)\n",
        " -i G45A   -------- Send Almanac data\n",
        " -i G45I   -------- Send current Time\n",
        " -i G45D   LWRD   - Send software iD\n",
        " -i G45J   -------- Display the GRMN/GRMN protocols this unit supports\n",
        " -i G45G   -------- Send Garmin PVT data (if supported by the GPS) ('x' to stop)\n",
        " -i G45R   LWRR   - Send Routes\n",
        " -i G45T   LWR<12>- Send Tracks (-d to sum distances)\n",
        " -i G45W   LWRW   - Send Waypoints\n",
        " -i G45X   -------- Send proXimity waypoints\n",
        " -i G45V   -------- Send Voltages\n",
        " -i NMEA   (any NMEA 0183 receiver) Log its fixes as a track ('x' or Ctrl-C to stop)\n",
        " -i        LWRI   - Send Icons\n\n",
        " -e Do not print symbol attributes to text file (! line)\n",
    });
    terminate(0);
}

void show_output_help() {
    print_lines({
        " -o G45O GPS Off; -o G45Cx set contrast x=0 to 15 (tested on 12XL/II+/III)\n",
        " -o G45Lx (x=0-255) 12XL: 1=light on; II+: x=intensity level; -o G45, -o LWR(12)\n",
        "-----------------------------------------------------------------\n",
        " -o <fname> - output file  (?.sa3, ?.sa4, ?.prj ?.g64 ?.fwp ?.trk ?.gpx, etc)\n",
        "   -a - Text output\n",
        "   -b y/n - Turn on/off all SA output options\n",
        "   -c - 1st-center map Lat|2nd-center map Long (DDdMM.mmmm)\n",
        "   -g - No Lat/Long Grid on SA files\n",
        "   -m - map magnitude\n",
        "   -n - No name and no description\n",
        "   -p - Circle (Proximity) Parameters\n",
        "   -r - Line (route) Parameters\n",
        "   -s - Don't sort waypoints and don't remove duplicate waypoints\n",
        "   -t - Line (track) Parameters      - C-color, T-thickness, S-style\n",
        "-----------------------------------------------------------------\n",
        "   -w <parms> - set waypoint (Map Symbol) parameters where:\n",
        "      text alignment:  .NW .N .NE .W .E .SW .S .SE           | .  = a\n",
        "      text colors:     ..black ..red ..blue ..green ..yellow | .. = ct\n",
        "      obj  colors:     ..black ..red ..blue ..green ..yellow | .. = co\n",
        "      text sizes:      ..vs ..s ..m ..l ..vl                 | .. = st\n",
        "      obj  sizes:      ..vs ..s ..m ..l ..vl                 | .. = so\n",
        "      default icon:      dGxxx where xxx is Garmin symbol #  | .  = d\n",
        "      default SA5 obj:   dSxxx where xxx is SA4/5 object #   | .  = d\n",
        "      default 12XL icon: dLxxx where xxx is 12XL/II+ icon #  | .  = d\n",
        "-----------------------------------------------------------------\n",
        "   -qx- (x=0-31) remove text from waypoints in SA files.\n",
        "   -jx- (x=0-3)  remove text from waypoints in text files. See tesk.doc\n",
    });
    terminate(0);
}

namespace {

// Counts the length itself and calls only write, which keeps it usable inside a signal handler.
void write_text(const char* text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    ssize_t ignored = ::write(STDOUT_FILENO, text, n);
    (void)ignored;
}

}  // namespace

// Unlike terminate, it skips the hook, the end steps and the log file. Whatever must be undone
// after a signal therefore has to be registered as an exit action.
void abort_catcher(int sig) {
    // Only async-signal-safe calls here: write, unlink and tcsetattr (the
    // registered exit actions, the serial port's and console's among them)
    // and _exit.
    // Buffered standard output cannot be flushed safely from a handler, so the
    // report goes straight to the descriptor.
    write_text("\nCatcher abort: ");
    // SIGHUP, SIGQUIT and SIGPIPE are installed too but have no text of their own, so they report
    // "Unknown reason".
    switch (sig) {
        case SIGINT: write_text("Break or CNTL-C pressed\n"); break;
        case SIGILL: write_text("Illegal instruction\n"); break;
        case SIGFPE: write_text("Floating point trap\n"); break;
        case SIGSEGV: write_text("Memory access violation\n"); break;
        case SIGTERM: write_text("Termination signal received\n"); break;
        case SIGABRT: write_text("Abort signal\n"); break;
        default: write_text("Unknown reason\n"); break;
    }
    // Must come before _exit, which runs no destructors or atexit functions and flushes no
    // streams.
    run_exit_actions();
    _exit(1);
}

void install_signal_handlers() {
    // The interrupt, illegal instruction, floating point, segment violation,
    // termination and abort signals, and also a closed terminal, the quit key
    // and a reader that went away: each would otherwise end the process
    // without removing its temporary files. Every other signal waits while
    // the handler runs, so it runs once.
    for (int sig : {SIGINT, SIGILL, SIGFPE, SIGSEGV, SIGTERM, SIGABRT, SIGHUP, SIGQUIT, SIGPIPE}) {
#if TESK_SANITIZED_BUILD
        // A sanitizer build leaves crashes to the sanitizer, which reports where.
        if (sig == SIGILL || sig == SIGFPE || sig == SIGSEGV || sig == SIGABRT) continue;
#endif
        // Zeroed flags leave SA_SIGINFO off, so the system uses sa_handler with its single
        // argument.
        struct sigaction action {};
        action.sa_handler = abort_catcher;
        // With SIGPIPE blocked as well, a report written to a closed pipe merely fails, and the
        // handler still reaches the exit actions.
        sigfillset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

}  // namespace tesk
