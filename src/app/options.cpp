/*
 * Turns the words of the command line, and the option lines inside native text input, into
 * settings, queued inputs and outputs, and attributes of the current record. Both routes use one
 * scanner, which hands out one option character at a time, and one switch that applies it; the
 * OptionSource passed along decides whether a bad option ends the run or is skipped. Options take
 * effect in the order they are met, so a later one can override an earlier one. Receiver words are
 * split into single commands before they join the input list. Some refusals are just noted during
 * the command-line scan, and the run ends once the scan is over.
 */
#include "app/options.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <unistd.h>

#include "store/attributes.h"
#include "app/long_options.h"
#include "base/messages.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "garmin/garmin_words.h"
#include "geo/coords.h"
#include "geo/datum.h"
#include "base/text_helpers.h"
#include "lowrance/lowrance_words.h"
#include "store/record.h"
#include "store/stores.h"
#include "store/symbols.h"

namespace tesk {

namespace {

void write_unbuffered(std::string_view text) {
    // write goes past the stdio buffer, so what is already buffered must be flushed first or it
    // would appear after this text.
    std::fflush(stdout);
    ssize_t ignored = ::write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
}

// The scanner's report on a bad command-line option; it ends the run with the
// usage exit code.
[[noreturn]] void scanner_error(const char* what, int option) {
    // The pieces join into one line: program path, message, option character. With the path tesk
    // and a bad option X it reads "tesk: illegal option -- X".
    write_unbuffered(run.program_path);
    write_unbuffered(what);
    char line[2] = {static_cast<char>(option), '\n'};
    // The two bytes have no terminating zero, so the length has to be given.
    write_unbuffered(std::string_view(line, 2));
    write_unbuffered("tesk -h [I|O|D] for help\n");
    terminate(kUsageExitCode);
}

// A word of the command line that is no option, most often a file named
// without -i.
[[noreturn]] void not_an_option(const std::string& word) {
    write_unbuffered(run.program_path);
    write_unbuffered(": '" + word + "' is not an option: inputs are given with -i (-i " + word +
                     "), outputs with -o\n");
    write_unbuffered("tesk --help for the options\n");
    terminate(kUsageExitCode);
}

// Looking at at[1] is valid even for the last letter of the string, where it is the terminating
// zero. A character that is not in the string counts as taking no argument.
bool takes_argument(const char* option_string, int option) {
    const char* at = std::strchr(option_string, option);
    return at && at[1] == ':';
}

}  // namespace

// The place is kept in the scanner between calls: next_word is the word being read and position
// the character in it, starting at 1 to pass the '-'. Whenever a word is used up, next_word must
// go up and position return to 1 together. With "-dc N45" the first call returns 'd' and leaves
// position at 2; the second returns 'c', takes "N45" as its argument and moves on two words.
// "-cN45" gives the same argument from within the word.
int scan_option(OptionScanner& s, const std::vector<std::string>& words, const char* option_string,
                OptionSource source) {
    const bool errors_end_run = source == OptionSource::command_line;
    const int word_count = static_cast<int>(words.size());
    for (;;) {
        if (s.next_word >= word_count) return -1;
        const std::string& word = words[s.next_word];
        // These checks belong to the start of a word; further on in a group such as "-ab" the
        // characters are options whatever they are.
        if (s.position == 1) {
            if (word == "--") {
                // The "--" is consumed, so next_word is left at the word after it.
                ++s.next_word;
                return -1;
            }
            if (word.empty() || word[0] != '-' || word.size() == 1) {
                if (errors_end_run && word.size() > 1) not_an_option(word);
                if (errors_end_run) scanner_error(": illegal option -- ", word.empty() ? ' ' : word[0]);
                // In-file lines: a word without '-' is read from its second
                // character on; an empty word or '-' alone has nothing to give.
                if (word.size() <= 1) {
                    ++s.next_word;
                    s.position = 1;
                    return '?';
                }
            }
        }
        // Through unsigned char a byte above 127 stays a positive number, as the character
        // functions and the comparisons need.
        const int c = static_cast<unsigned char>(word[s.position++]);
        const bool word_done = s.position >= word.size();
        s.option_char = c;
        // The ':' marks in the option string are no options themselves, but strchr would find
        // them, so ':' is rejected by name.
        if (c == ':' || std::strchr(option_string, c) == nullptr) {
            if (errors_end_run) scanner_error(": illegal option -- ", c);
            // For an in-file line the bad character is passed over, and the rest of its word is
            // still scanned by the next calls.
            if (word_done) {
                ++s.next_word;
                s.position = 1;
            }
            return '?';
        }
        if (!takes_argument(option_string, c)) {
            if (word_done) {
                ++s.next_word;
                s.position = 1;
            }
            return c;
        }
        if (!word_done) {
            // All that is left of the word is the argument, so no further option can follow in the
            // same word.
            s.option_argument = word.substr(s.position);
            ++s.next_word;
            s.position = 1;
            return c;
        }
        ++s.next_word;
        s.position = 1;
        if (s.next_word >= word_count) {
            if (errors_end_run) scanner_error(": option requires an argument -- ", c);
            // An in-file line that ends before the argument loses that option; next_word is
            // already past the end, so the next call returns -1.
            return '?';
        }
        // The next word is taken whatever it begins with, which is what lets "-i -" name standard
        // input.
        s.option_argument = words[s.next_word++];
        return c;
    }
}

namespace {
constexpr std::size_t kMaxOptionLineWords = 40;
}  // namespace

// Scanning starts at word 1, so the line's first word, the "!" of "! -x ...", is not read as an
// option. That word counts towards kMaxOptionLineWords, and words beyond the limit are dropped
// without a message.
void apply_option_line(CurrentRecord& current, Stores& stores, const std::string& line) {
    std::vector<std::string> words;
    std::string text = line;
    FieldSplitter split(text.data());
    while (words.size() < kMaxOptionLineWords) {
        const char* word = split.next(" \t");
        if (!word) break;
        // Empty fields are left out; otherwise two blanks after an option could make an empty word
        // its argument.
        if (*word) words.emplace_back(word);
    }
    OptionScanner scanner;
    for (;;) {
        const int option = scan_option(scanner, words, kInFileOptions, OptionSource::in_file);
        if (option == -1) break;
        // A rejected option has already been stepped over, so the loop goes on with the rest of
        // the line and still comes to an end.
        if (option == '?') continue;
        const char* at = std::strchr(kInFileOptions, option);
        // The scanner does not clear option_argument, so after "-c N45 -d" it still holds "N45"
        // when 'd' is returned. Asking the option string again keeps that old text from reaching
        // an option without an argument.
        const bool with_argument = at && at[1] == ':';
        apply_option(current, stores, option, with_argument ? scanner.option_argument : std::string(),
                     OptionSource::in_file);
    }
}

void push_files(const std::string& command) { run.input_list.push_back(command); }

// Each letter after the three-character prefix becomes a queue entry of its own, in the order
// given: "g45p12w" queues G45P12 and then G45W. The min keeps substr from throwing on an argument
// shorter than the prefix, which then queues nothing.
void queue_garmin_commands(const std::string& argument) {
    const std::string letters = to_upper(argument.substr(std::min<std::size_t>(3, argument.size())));
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char c = letters[i];
        const GarminLetter* letter = find_garmin_letter(c);
        std::string word = std::string("G45") + c;
        if (!letter) {
            // Queued all the same; the input dispatch skips it silently.
            std::fprintf(stderr, "'-i %s%c' is not a valid GARMIN input command.\n", "G45", c);
            // The refusal is noted and the scan goes on, so that one run reports every refused
            // option before scan_command_line ends it.
            if (run.scanning_command_line) run.option_refused = true;
        } else if (letter->takes_number) {
            // G45Pn and G45Gn carry a number: the characters up to '9' that follow.
            while (i + 1 < letters.size() && static_cast<unsigned char>(letters[i + 1]) <= '9')
                word += letters[++i];
        }
        push_files(word);
    }
}

// Works like queue_garmin_commands, with two differences: an unknown letter is not queued, and a
// number list is made of digits and commas. For a letter X that takes numbers, "lwrx1,2" becomes
// the single entry LWRX1,2. Digits after a letter that takes none are looked up as letters
// themselves.
void queue_lowrance_commands(const std::string& argument) {
    const std::string letters = to_upper(argument.substr(std::min<std::size_t>(3, argument.size())));
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char c = letters[i];
        const LowranceLetter* letter = find_lowrance_letter(c);
        if (!letter) {
            std::fprintf(stderr, "'-i lwr%s' is not a valid Lowrance input command.\n", letters.c_str());
            if (run.scanning_command_line) run.option_refused = true;
            continue;
        }
        std::string word = std::string("LWR") + c;
        if (letter->takes_numbers)
            while (i + 1 < letters.size() &&
                   (std::isdigit(static_cast<unsigned char>(letters[i + 1])) || letters[i + 1] == ','))
                word += letters[++i];
        push_files(word);
    }
}

namespace {

// With the second argument false, sa_opt_r0l keeps the value it had; option_b passes true for
// in-file lines, so the same -b reaches one switch more there than on the command line.
void set_street_atlas_switches(bool on, bool including_route_zero_labels) {
    settings.sa_opt_w = settings.sa_opt_p = settings.sa_opt_t = settings.sa_opt_r = on;
    settings.sa_opt_r0 = settings.sa_opt_r0w = settings.sa_opt_rw = on;
    if (including_route_zero_labels) settings.sa_opt_r0l = on;
}

void option_b(const std::string& argument, OptionSource source) {
    const std::string upper = to_upper(argument);
    if (upper == "Y" || upper == "N")
        set_street_atlas_switches(upper == "Y", source == OptionSource::in_file);
    else if (source == OptionSource::in_file)
        report_error(23, argument);  // an in-file line only warns
    else
        report_fatal_error(23, argument);
}

// -f n: at most n track points, in memory; -f 0: every track point in the
// temp file. Without it (or with a number below 0) a track moves to the temp
// file when it outgrows the memory limit.
void option_f(Stores& stores, const std::string& argument) {
    long limit = leading_long(argument);
    // Decided before a negative number is replaced below: -f -1 must end with the default limit
    // and not count as fixed, so that the track may still move to the temp file.
    stores.track_limit_fixed = limit > 0;
    if (limit < 0) limit = kDefaultTrackLimit;
    if (limit == 0) {
        if (open_track_temp_file(stores)) {
            // A limit of 0 goes with an open temp file, so it is set after the file has opened; on
            // failure the default limit is used in its place.
            stores.track_limit = 0;
            return;
        }
        std::fputs("Cannot open track temp file, reverting to internal\n", stdout);
        stores.track_limit = kDefaultTrackLimit;
        return;
    }
    // An earlier -f 0 may have opened the temp file; after "-f 0 -f 500" the points are held in
    // memory again, up to 500.
    release_track_temp_file(stores);
    stores.track_limit = limit;
}

void option_h(const std::string& argument) {
    // The first character decides, in either case. An empty argument is read as a blank, which
    // leads to the usage screen.
    switch (std::toupper(static_cast<unsigned char>(argument.empty() ? ' ' : argument[0]))) {
        case 'D': list_symbols();
        case 'I': show_input_help();
        case 'O': show_output_help();
        default: show_usage();
    }
}

// A receiver word may add several entries to the input list, or none; anything else is one entry,
// kept exactly as written.
void option_i(const std::string& argument) {
    if (is_garmin_word(argument))
        queue_garmin_commands(argument);
    else if (is_lowrance_word(argument))
        queue_lowrance_commands(argument);
    else
        run.input_list.push_back(argument);
}

void option_o(const std::string& argument) {
    run.output_list.push_back(argument);
    // The count tells convert_store that an output was asked for; while it is 0, native text goes
    // to the console unless statistics were requested.
    ++settings.output_count;
    // The last receiver word decides the symbol numbering, and a file name leaves it as it was.
    // Since -x sets the same field, its place relative to -o matters.
    if (is_garmin_word(argument)) settings.symbol_family = SymbolFamily::garmin;
    if (is_lowrance_word(argument)) settings.symbol_family = SymbolFamily::lowrance;
}

void option_c(const std::string& argument) {
    const double value = parse_option_coordinate(argument);
    // The count is kept in settings and so carries over from the command line to in-file lines.
    // The first value met is the latitude; the second, and every one after it, sets the longitude.
    if (settings.centre_options_seen++ == 0)
        settings.map_centre_lat = value;
    else
        settings.map_centre_lon = value;
}

void option_y(const std::string& argument) {
    if (argument == "1") {
        list_datums();
        return;
    }
    // The first datum stays WGS-84, as in init, and the option replaces the second.
    set_datum_pair("WGS-84", argument);
    if (datum_pair.lookup_failed && run.scanning_command_line) {
        std::fputs("tesk -y 1 lists the known datums\n", stderr);
        run.option_refused = true;
    }
}

void option_z(const std::string& argument) {
    // The '!' is a mark and not part of the name: "!log.txt" logs in decimal to log.txt. An empty
    // name leaves logging off, as open_log_file then returns at once. A later -z replaces both
    // values.
    settings.log_decimal = !argument.empty() && argument[0] == '!';
    settings.log_file_name = settings.log_decimal ? argument.substr(1) : argument;
}

// These rows serve the help and do not make an option work: a new one also needs its letter in the
// option string and its case in apply_option. The order of the rows is the order in which they are
// listed.
constexpr ShortOptionHelp kShortOptions[] = {
    {"a", "", "print native text on the standard output as well"},
    {"b", "y|n", "turn all Street Atlas output options on or off"},
    {"c", "DDdMM.mmmm", "centre of the Street Atlas map: the first -c the latitude, the next the longitude"},
    {"d", "", "text output sums the distances along tracks"},
    {"e", "", "text output leaves out the symbol attribute lines (! lines)"},
    {"f", "N", "hold at most N track points, stop beyond; -f 0: all in a temp file (default: over 65535 move there)"},
    {"g", "", "no latitude/longitude grid in Street Atlas files"},
    {"h", "I|O|D", "print the input help, the output help, the symbol table, else the usage screen"},
    {"i", "INPUT", "read an input: a file (- for standard input) or a receiver word"},
    {"j", "N", "text output leaves out: 1 comments, 2 symbol numbers, 3 both"},
    {"k", "", "Street Atlas 4 to 6 output gives each track segment the next line colour"},
    {"l", "", "Lowrance/Eagle waypoint uploads go on into inactive slots"},
    {"m", "N", "magnitude of the Street Atlas map (default: worked out from the data)"},
    {"n", "", "no names and descriptions on Street Atlas objects"},
    {"o", "OUTPUT", "write an output: a file (-.EXT for standard output) or a receiver word"},
    {"p", "PARAMETERS", "proximity circle attributes of Street Atlas output"},
    {"q", "N", "text removal bits (0 to 31) for waypoints in Street Atlas files"},
    {"r", "PARAMETERS", "route line attributes: colour (C), thickness (T), style (S)"},
    {"s", "", "keep the waypoints in reading order, duplicates included"},
    {"t", "PARAMETERS", "track line attributes, as for -r"},
    {"u", "", "text and CSV output write positions as UTM"},
    {"w", "PARAMETERS", "waypoint symbol attributes and default symbols (see -h O)"},
    {"x", "", "symbol numbers of files follow the Lowrance/Eagle numbering"},
    {"y", "DATUM", "the datum of written files (default WGS-84); -y 1 lists the known datums"},
    {"z", "FILE", "log the serial traffic to FILE in hexadecimal; -z !FILE in decimal"},
    {"!", "", "text output cuts names to 6 characters"},
    {"0", "", "every track point carries the time Sun Dec 31 00:00:00 1989"},
    {"1", "", "OziExplorer files carry Garmin 12XL icon numbers"},
    {"234", "", "use serial port COM2, COM3 or COM4 (default COM1)"},
    {"5", "ANY", "port settings of another platform (also -v): a notice says they do not apply"},
    {"6", "BAUD", "serial speed (default 9600 for Garmin, 115200 for Lowrance/Eagle)"},
    {"7", "", "a .bmp output captures the screen of a Lowrance/Eagle receiver instead of a Garmin"},
    {"8", "", "Street Atlas track point labels carry the point's time"},
    {"9", "ANY", "accepted and ignored"},
};

}  // namespace

// Digits and '!' come back unchanged from tolower. The letter v has to be caught first, since it
// is applied as a digit.
int fold_option(int option) {
    if (option == 'v' || option == 'V') return '5';
    return std::tolower(option);
}

const ShortOptionHelp* short_options_begin() { return std::begin(kShortOptions); }
const ShortOptionHelp* short_options_end() { return std::end(kShortOptions); }

// Options whose effect belongs to the record being read (p, q, r, t, w) change current, while most
// others change the run-wide settings. The argument is empty for an option that takes none.
void apply_option(CurrentRecord& current, Stores& stores, int option, const std::string& argument,
                  OptionSource source) {
    const bool in_file = source == OptionSource::in_file;
    switch (fold_option(option)) {
        // Counting as an output keeps convert_store from adding its own console text. Repeating -a
        // still prints the text once, because write_console_text tests for nonzero and then resets
        // the count.
        case 'a': ++settings.console_text_output; ++settings.output_count; break;
        case 'b': option_b(argument, source); break;
        case 'c': option_c(argument); break;
        case 'd': settings.sum_distances = true; break;
        case 'e': settings.omit_attribute_lines = true; break;
        case 'f': option_f(stores, argument); break;
        case 'g': settings.sa_no_grid = true; break;
        case 'h': option_h(argument); break;
        case 'i': option_i(argument); break;
        case 'j': settings.text_omit_bits = static_cast<int>(leading_long(argument)); break;
        // The in-file option string accepts k, so such a line is scanned without a rejection, but
        // the letter changes nothing there.
        case 'k': if (!in_file) settings.sa_cycle_colors = true; break;
        case 'l': settings.lowrance_inactive_slots = true; break;
        case 'm': settings.map_magnitude = static_cast<int16_t>(leading_long(argument)); break;
        case 'n': settings.sa_no_names = true; break;
        case 'o': option_o(argument); break;
        case 'p': parse_p(current, argument); break;
        case 'q': current.sa_text_mask = static_cast<int16_t>(leading_long(argument)); break;
        case 'r': parse_line(current, argument, LineOption::route); break;
        case 's': settings.keep_order = true; break;
        case 't': parse_line(current, argument, LineOption::track); break;
        case 'u': settings.utm_output = true; break;
        case 'w': parse_w(current, argument); break;
        case 'x': settings.symbol_family = SymbolFamily::lowrance; break;
        case 'y': option_y(argument); break;
        case 'z': option_z(argument); break;
        case '!': settings.short_idents = true; break;
        case '0': settings.zero_time = true; break;
        case '1': settings.ozi_12xl_icons = true; break;
        // The index is one less than the port's number: -2, which is COM2, gives 1, and -4 gives
        // 3.
        case '2': case '3': case '4': settings.port_index = option - '1'; break;
        case '5': std::fputs("Not valid under windows version\n", stderr); break;
        case '6': settings.baud_rate = leading_long(argument); break;
        case '7': settings.lowrance_capture = true; break;
        case '8': settings.sa_date_labels = true; break;
        case '9': break;
        default: break;
    }
}

void scan_command_line(CurrentRecord& current, Stores& stores, const std::vector<std::string>& words) {
    OptionScanner scanner;
    // While this is set, the helpers that refuse an argument also set run.option_refused, which is
    // tested once after the loop.
    run.scanning_command_line = true;
    for (;;) {
        // Long options ("--name"), wherever an option may stand (an option's
        // argument is never taken for one); "--" alone ends the options.
        if (scanner.position == 1 && scanner.next_word < static_cast<int>(words.size())) {
            const std::string& word = words[scanner.next_word];
            // A "--" alone is left to scan_option, which ends the scan there.
            if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
                // The scanner was at the start of a word, so position is already 1 and moving
                // next_word is enough to go on.
                scanner.next_word = apply_long_option(words, scanner.next_word);
                continue;
            }
        }
        const int option = scan_option(scanner, words, kCommandLineOptions, OptionSource::command_line);
        if (option == -1) break;
        if (option == '?') continue;
        const bool with_argument = takes_argument(kCommandLineOptions, option);
        apply_option(current, stores, option, with_argument ? scanner.option_argument : std::string(),
                     OptionSource::command_line);
    }
    run.scanning_command_line = false;
    // Every refused option has been reported; nothing is read or written.
    if (run.option_refused) terminate(kUsageExitCode);
}

}  // namespace tesk
