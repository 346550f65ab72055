/*
 * Parses one "--name" option of the command line and carries it out. A constant table ties an
 * option name to the kind of argument it takes, its help texts and an apply function.
 * apply_long_option splits the word at its first '=', looks the name up, settles where the
 * argument comes from and calls the apply function, which changes settings, requests statistics or
 * queues a filter. An apply function that accepts its argument returns nullptr; a refused argument
 * comes back as text saying what was expected, which ends the run with a usage error.
 */
#include "app/long_options.h"

#include <cstdio>
#include <iterator>

#include "base/messages.h"
#include "base/settings.h"
#include "base/text_helpers.h"
#include "filters/arguments.h"
#include "filters/filters.h"
#include "nmea/nmea_track.h"

namespace tesk {

namespace {

// --help prints the text made from every table of the program, which the
// run's top hands in (the tables lie above this one).
void (*help_printer)() = nullptr;

// The printer must have been set through set_help_printer before the command line is parsed; while
// it is null only show_usage runs.
const char* apply_help(const std::string&) {
    if (help_printer) help_printer();
    show_usage();
}
const char* apply_version(const std::string&) { show_version(); }
const char* apply_salvage(const std::string&) {
    settings.salvage = true;
    return nullptr;
}
const char* apply_stats(const std::string&) {
    request_statistics();
    return nullptr;
}

// A filter option queues its filter, in command-line order.
#define FILTER(name) [](const std::string& argument) -> const char* { return queue_filter(name, argument); }

// A whole number from 0 to limit.
bool read_count(const std::string& argument, long limit, long& value) {
    // The integer check alone would let a sign through, so "+5" and "-0" are refused here.
    if (!is_integer_text(argument) || argument.find_first_of("+-") != std::string::npos) return false;
    const long n = leading_long(argument);
    // The length test catches digit strings too long for the converted number to be relied on. Ten
    // characters are enough for the largest limit in use, 1000000000, but "00000000005" is refused
    // although its value is small. On refusal the caller's value stays as it was.
    if (n < 0 || n > limit || argument.size() > 10) return false;
    value = n;
    return true;
}

// A duration as the filters take it ("90s", "5min", "1h30min", "hh:mm:ss")
// or whole seconds, as whole seconds up to ten years.
bool read_seconds(const std::string& argument, long& value) {
    double seconds = 0;
    // The upper bound is 315360000 seconds, ten years of 365 days, which fits even a 32-bit long,
    // so the cast below cannot overflow. The cast cuts off any fraction of a second.
    if (!parse_duration(argument, seconds, true) || seconds < 0 || seconds > 10.0 * 365 * 86400) return false;
    value = static_cast<long>(seconds);
    return true;
}

const char* apply_segment_gap(const std::string& argument) {
    return read_seconds(argument, nmea_settings.segment_gap_seconds) ? nullptr : "a duration: 300, 90s, 5min, 1h";
}
const char* apply_live_points(const std::string& argument) {
    return read_count(argument, 1000000000L, nmea_settings.live_points) ? nullptr : "a whole number, 0 for no limit";
}
const char* apply_live_duration(const std::string& argument) {
    return read_seconds(argument, nmea_settings.live_duration_seconds) ? nullptr
                                                                        : "a duration (90s, 10min, 2h), 0 for no limit";
}

// Every long option of the program, in the order the help lists them.
constexpr LongOption kLongOptions[] = {
    {"help", LongArgument::none, "", "print this help and exit", apply_help},
    {"version", LongArgument::none, "", "print the version and exit", apply_version},
    {"salvage", LongArgument::none, "",
     "write what was read before a damaged or unreadable input (the exit code still reports it)", apply_salvage},
    {"segment-gap", LongArgument::required, "TIME",
     "NMEA input: a longer gap between fixes starts a new track segment (default 5min)", apply_segment_gap},
    {"live-points", LongArgument::required, "N", "-i NMEA: stop logging after N track points", apply_live_points},
    {"live-duration", LongArgument::required, "TIME", "-i NMEA: stop logging after TIME (90s, 10min, 2h)",
     apply_live_duration},
    // Filters, applied after reading in the order given.
    {"transform", LongArgument::required, "TO=FROM[,delete]",
     "make routes, tracks, waypoints into each other (trk=rte: tracks of the routes)", FILTER("transform")},
    {"split-track", LongArgument::required, "TIME|DISTANCE|day[,ZONE][,segment]",
     "a new track where points are further apart, or at local midnight", FILTER("split-track")},
    {"merge-tracks", LongArgument::none, "", "all tracks into one, in time order, repeated points dropped",
     FILTER("merge-tracks")},
    {"simplify", LongArgument::required, "ERROR|COUNT",
     "drop track and route points within ERROR (5m) of the line, or down to COUNT", FILTER("simplify")},
    {"interpolate", LongArgument::required, "TIME|DISTANCE", "add track points so no gap exceeds the step",
     FILTER("interpolate")},
    {"time-shift", LongArgument::required, "[+-]DURATION", "shift every time (+1h, -30s, +01:00:00)",
     FILTER("time-shift")},
    {"fix-week-rollover", LongArgument::optional, "YYYY-MM-DD",
     "move times over 512 weeks before the date (today) on by 1024 weeks", FILTER("fix-week-rollover")},
    {"time-window", LongArgument::required, "START,END", "keep points timed within (UTC, YYYY-MM-DD[Thh:mm:ss])",
     FILTER("time-window")},
    {"within", LongArgument::required, "LAT,LON,RADIUS", "keep points within RADIUS (metres, or 2km) of LAT,LON",
     FILTER("within")},
    {"box", LongArgument::required, "S,W,N,E", "keep points inside the box (degrees)", FILTER("box")},
    {"drop-outliers", LongArgument::required, "SPEED",
     "drop track points reached and left faster than SPEED (km/h, or 20m/s)", FILTER("drop-outliers")},
    {"reverse", LongArgument::none, "", "reverse routes and tracks", FILTER("reverse")},
    {"stats", LongArgument::none, "", "print points, length, times, speeds, climb of each route and track",
     apply_stats},
};

#undef FILTER

// Standard output is flushed first so that text already printed comes before the error when both
// streams go to the same place. Callers go on without a return of their own, so this must never
// come back to them.
[[noreturn]] void long_option_error(const std::string& word, const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "tesk: %s: %s\n", word.c_str(), what);
    std::fputs("tesk --help for the options\n", stderr);
    terminate(kUsageExitCode);
}

}  // namespace

void set_help_printer(void (*printer)()) { help_printer = printer; }

const LongOption* long_options_begin() { return std::begin(kLongOptions); }
const LongOption* long_options_end() { return std::end(kLongOptions); }

// The match is exact: letter case counts and abbreviations are not found. An empty name matches no
// row.
const LongOption* find_long_option(const std::string& name) {
    for (const LongOption& option : kLongOptions)
        if (name == option.name) return &option;
    return nullptr;
}

// The word at index must exist and have at least its two leading dashes, since substr(2) throws on
// a shorter one. The result is the index of the first word not used up.
int apply_long_option(const std::vector<std::string>& words, int index) {
    const std::string& word = words[index];
    const std::size_t equals = word.find('=');
    // Only the first '=' separates, so an argument may hold more of them: in "--transform=trk=rte"
    // it is at 11, the name is the 9 characters "transform" and the argument is "trk=rte".
    const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const LongOption* option = find_long_option(name);
    if (option == nullptr) long_option_error("--" + name, "unknown option");
    std::string argument;
    int next = index + 1;
    if (equals != std::string::npos) {
        if (option->argument == LongArgument::none) long_option_error("--" + name, "takes no argument");
        argument = word.substr(equals + 1);
    } else if (option->argument == LongArgument::required) {
        // Only a required argument may come from the following word. An optional one needs the '='
        // form; without it the argument stays empty and the next word is left for the caller.
        if (next >= static_cast<int>(words.size()))
            long_option_error("--" + name, (std::string("needs an argument: --") + name + "=" + option->argument_form).c_str());
        // The word is taken whatever it begins with, so "--time-shift -30s" works.
        argument = words[next++];
    }
    // For "--live-points=x" the message reads "expected --live-points=N (a whole number, 0 for no
    // limit)". An empty text from the apply function leaves out the brackets.
    if (const char* expected = option->apply(argument)) {
        std::string what = "expected --";
        what += name;
        if (option->argument != LongArgument::none) what += std::string("=") + option->argument_form;
        if (*expected != '\0') what += std::string(" (") + expected + ")";
        long_option_error("--" + name + (argument.empty() ? "" : "=" + argument), what.c_str());
    }
    return next;
}

}  // namespace tesk
