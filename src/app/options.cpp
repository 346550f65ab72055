#include "app/options.h"

#include <cctype>
#include <cstdio>
#include <cstring>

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
    std::fflush(stdout);
    ssize_t ignored = ::write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
}

// The scanner's report; always fatal (exit code 0) since it is only printed
// while errors are fatal.
[[noreturn]] void scanner_error(const char* what, int option) {
    write_unbuffered(run.program_path);
    write_unbuffered(what);
    char line[2] = {static_cast<char>(option), '\n'};
    write_unbuffered(std::string_view(line, 2));
    write_unbuffered("tesk -h [I|O|D] for help\n");
    terminate(0);
}

bool takes_argument(const char* option_string, int option) {
    const char* at = std::strchr(option_string, option);
    return at && at[1] == ':';
}

}  // namespace

int scan_option(OptionScanner& s, const std::vector<std::string>& words, const char* option_string) {
    const int word_count = static_cast<int>(words.size());
    for (;;) {
        if (s.next_word >= word_count) return -1;
        const std::string& word = words[s.next_word];
        if (s.position == 1) {
            if (word == "--") {
                ++s.next_word;
                return -1;
            }
            if (word.empty() || word[0] != '-' || word.size() == 1) {
                if (run.errors_fatal) scanner_error(": illegal option -- ", word.empty() ? ' ' : word[0]);
                // In-file lines: a word without '-' is read from its second
                // character on; an empty word or '-' alone has nothing to give.
                if (word.size() <= 1) {
                    ++s.next_word;
                    s.position = 1;
                    return '?';
                }
            }
        }
        const int c = static_cast<unsigned char>(word[s.position++]);
        const bool word_done = s.position >= word.size();
        s.option_char = c;
        if (c == ':' || std::strchr(option_string, c) == nullptr) {
            if (run.errors_fatal) scanner_error(": illegal option -- ", c);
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
            s.option_argument = word.substr(s.position);
            ++s.next_word;
            s.position = 1;
            return c;
        }
        ++s.next_word;
        s.position = 1;
        if (s.next_word >= word_count) {
            if (run.errors_fatal) scanner_error(": option requires an argument -- ", c);
            return '?';
        }
        s.option_argument = words[s.next_word++];
        return c;
    }
}

namespace {
constexpr std::size_t kMaxOptionLineWords = 40;
}  // namespace

void apply_option_line(const std::string& line) {
    std::vector<std::string> words;
    std::string text = line;
    FieldSplitter split(text.data());
    while (words.size() < kMaxOptionLineWords) {
        const char* word = split.next(" \t");
        if (!word) break;
        if (*word) words.emplace_back(word);
    }
    ErrorsFatalScope warnings_only(false);
    OptionScanner scanner;
    for (;;) {
        const int option = scan_option(scanner, words, kInFileOptions);
        if (option == -1) break;
        if (option == '?') continue;
        const char* at = std::strchr(kInFileOptions, option);
        const bool with_argument = at && at[1] == ':';
        apply_option(option, with_argument ? scanner.option_argument : std::string(), OptionSource::in_file);
    }
}

void push_files(const std::string& command) { run.input_list.push_back(command); }

void queue_garmin_commands(const std::string& argument) {
    const std::string letters = to_upper(argument.substr(std::min<std::size_t>(3, argument.size())));
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char c = letters[i];
        const GarminLetter* letter = find_garmin_letter(c);
        std::string word = std::string("G45") + c;
        if (!letter) {
            // Queued all the same; the input dispatch skips it silently.
            std::fprintf(stderr, "'-i %s%c' is not a valid GARMIN input command.\n", "G45", c);
        } else if (letter->takes_number) {
            // G45Pn and G45Gn carry a number: the characters up to '9' that follow.
            while (i + 1 < letters.size() && static_cast<unsigned char>(letters[i + 1]) <= '9')
                word += letters[++i];
        }
        push_files(word);
    }
}

void queue_lowrance_commands(const std::string& argument) {
    const std::string letters = to_upper(argument.substr(std::min<std::size_t>(3, argument.size())));
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char c = letters[i];
        const LowranceLetter* letter = find_lowrance_letter(c);
        if (!letter) {
            std::fprintf(stderr, "'-i lwr%s' is not a valid Lowrance input command.\n", letters.c_str());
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

void set_street_atlas_switches(bool on, bool including_route_zero_labels) {
    settings.sa_opt_w = settings.sa_opt_p = settings.sa_opt_t = settings.sa_opt_r = on;
    settings.sa_opt_r0 = settings.sa_opt_r0w = settings.sa_opt_rw = on;
    if (including_route_zero_labels) settings.sa_opt_r0l = on;
}

void option_b(const std::string& argument, OptionSource source) {
    const std::string upper = to_upper(argument);
    if (upper == "Y" || upper == "N")
        set_street_atlas_switches(upper == "Y", source == OptionSource::in_file);
    else
        report_error(23, argument);
}

void option_f(const std::string& argument) {
    long limit = leading_long(argument);
    if (limit < 0) limit = kDefaultTrackLimit;
    if (limit == 0) {
        if (open_track_temp_file()) {
            stores.track_limit = 0;
            return;
        }
        std::fputs("Cannot open track temp file, reverting to internal\n", stdout);
        stores.track_limit = kDefaultTrackLimit;
        return;
    }
    release_track_temp_file();
    stores.track_limit = limit;
}

void option_h(const std::string& argument) {
    switch (std::toupper(static_cast<unsigned char>(argument.empty() ? ' ' : argument[0]))) {
        case 'D': list_symbols();
        case 'I': show_input_help();
        case 'O': show_output_help();
        default: show_usage();
    }
}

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
    ++settings.output_count;
    if (is_garmin_word(argument)) settings.symbol_family = SymbolFamily::garmin;
    if (is_lowrance_word(argument)) settings.symbol_family = SymbolFamily::lowrance;
}

void option_c(const std::string& argument) {
    const double value = parse_option_coordinate(argument);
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
    set_datum_pair("WGS-84", argument);
}

void option_z(const std::string& argument) {
    settings.log_decimal = !argument.empty() && argument[0] == '!';
    settings.log_file_name = settings.log_decimal ? argument.substr(1) : argument;
}

// Upper and lower case mean the same; 5, V and v share one meaning.
int fold_option(int option) {
    if (option == 'v' || option == 'V') return '5';
    return std::tolower(option);
}

}  // namespace

void apply_option(int option, const std::string& argument, OptionSource source) {
    const bool in_file = source == OptionSource::in_file;
    switch (fold_option(option)) {
        case 'a': ++settings.console_text_output; ++settings.output_count; break;
        case 'b': option_b(argument, source); break;
        case 'c': option_c(argument); break;
        case 'd': settings.sum_distances = true; break;
        case 'e': settings.omit_attribute_lines = true; break;
        case 'f': option_f(argument); break;
        case 'g': settings.sa_no_grid = true; break;
        case 'h': option_h(argument); break;
        case 'i': option_i(argument); break;
        case 'j': settings.text_omit_bits = static_cast<int>(leading_long(argument)); break;
        case 'k': if (!in_file) settings.sa_cycle_colors = true; break;
        case 'l': settings.lowrance_inactive_slots = true; break;
        case 'm': settings.map_magnitude = static_cast<int16_t>(leading_long(argument)); break;
        case 'n': settings.sa_no_names = true; break;
        case 'o': option_o(argument); break;
        case 'p': parse_p(argument); break;
        case 'q': current.sa_text_mask = static_cast<int16_t>(leading_long(argument)); break;
        case 'r': parse_line(argument, LineOption::route); break;
        case 's': settings.keep_order = true; break;
        case 't': parse_line(argument, LineOption::track); break;
        case 'u': settings.utm_output = true; break;
        case 'w': parse_w(argument); break;
        case 'x': settings.symbol_family = SymbolFamily::lowrance; break;
        case 'y': option_y(argument); break;
        case 'z': option_z(argument); break;
        case '!': settings.short_idents = true; break;
        case '0': settings.zero_time = true; break;
        case '1': settings.ozi_12xl_icons = true; break;
        case '2': case '3': case '4': settings.port_index = option - '1'; break;
        case '5': std::fputs("Not valid under windows version\n", stderr); break;
        case '6': settings.baud_rate = leading_long(argument); break;
        case '7': settings.lowrance_capture = true; break;
        case '8': settings.sa_date_labels = true; break;
        case '9': break;
        default: break;
    }
}

void scan_command_line(const std::vector<std::string>& words) {
    OptionScanner scanner;
    for (;;) {
        // Long options ("--name"), wherever an option may stand (an option's
        // argument is never taken for one); "--" alone ends the options.
        if (scanner.position == 1 && scanner.next_word < static_cast<int>(words.size())) {
            const std::string& word = words[scanner.next_word];
            if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
                scanner.next_word = apply_long_option(words, scanner.next_word);
                continue;
            }
        }
        const int option = scan_option(scanner, words, kCommandLineOptions);
        if (option == -1) break;
        if (option == '?') continue;
        const bool with_argument = takes_argument(kCommandLineOptions, option);
        apply_option(option, with_argument ? scanner.option_argument : std::string(), OptionSource::command_line);
    }
}

}  // namespace tesk
