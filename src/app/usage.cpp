/*
 * Builds the --help text as one string, section by section, and prints it. Options, format rows,
 * receiver letters and exit codes are walked through begin/end pairs of tables defined elsewhere;
 * the environment variables, the format descriptions and the remaining receiver words are tables
 * here. Every table row goes through add_row, which pads the name to a column and wraps the help,
 * so all sections share one layout. show_long_help writes the finished string to standard output
 * and then ends the run.
 */
#include "app/usage.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "app/dispatch.h"
#include "base/exit_codes.h"
#include "app/long_options.h"
#include "base/messages.h"
#include "app/options.h"
#include "garmin/garmin_words.h"
#include "lowrance/lowrance_words.h"

namespace tesk {

namespace {

// Help text only: the variables are not read through this table, so a new variable shows up in
// --help once it has a row here.
constexpr EnvironmentHelp kEnvironment[] = {
    {"TESK_COM1", "the device of serial port COM1 (default /dev/ttyS0), or usb, usb:N, usb:list for Garmin USB units; TESK_COM2 to TESK_COM4 likewise"},
    {"TESK_GDRIVE", "the folder of a Garmin unit mounted as a drive (default: found in the mount table)"},
    {"TMPDIR", "where temporary files go (-f 0 and long tracks, inputs read from pipes); default /tmp"},
    {"TZ", "the time zone of the times written to native text files"},
};

// Input words of the families without letter rows.
constexpr OutputWordHelp kOtherInputWords[] = {
    {"NMEA", "log an NMEA 0183 receiver: each fix a track point, until x or Ctrl-C"},
    {"GDRIVE", "read the GPX and FIT files of a Garmin unit mounted as a drive (TESK_GDRIVE: its folder)"},
};

// Printed in this order and exactly as spelled, with N standing for a number. Code outside reaches
// these rows through output_words_begin and output_words_end, while kOtherInputWords is walked by
// usage_text alone.
constexpr OutputWordHelp kOutputWords[] = {
    {"G45", "upload the store to a Garmin receiver"},
    {"G45O", "switch the Garmin receiver off"},
    {"G45LN", "set the backlight: 12XL 1 on, II+ the level N (0-255)"},
    {"G45CN", "set the contrast N (0-15)"},
    {"LWR", "upload the store to a Lowrance/Eagle receiver"},
    {"LWRN", "upload the track as plot trail N (1-9)"},
    {"LWRSN", "upload the waypoints from slot N on"},
    {"GDRIVE", "write the store as a new GPX file onto a Garmin unit mounted as a drive"},
};

// The extension is compared byte for byte, so it must be spelled as in the format row, dot and
// letter case included.
struct FormatDescription {
    const char* extension;
    const char* text;
};

// Formats whose rows have no description here are listed by their extension.
constexpr FormatDescription kFormatDescriptions[] = {
    {".TXT", "native text (recognised by its content)"},
    {".GPX", "GPX 1.1 (1.0 read as well)"},
    {".WPT", "OziExplorer waypoints"},
    {".RTE", "OziExplorer routes"},
    {".PLT", "OziExplorer track"},
    {".EVT", "OziExplorer events"},
    {".FWP", "Fugawi waypoints"},
    {".TRK", "Fugawi track"},
    {".CSV", "comma-separated waypoints and tracks"},
    {".GPL", "binary track log"},
    {".CLG", "route catalogue"},
    {".SA3", "DeLorme Street Atlas 3 map"},
    {".SA4", "DeLorme Street Atlas 4 map"},
    {".SA5", "DeLorme Street Atlas 5 map"},
    {".SA6", "DeLorme Street Atlas 6 map"},
    {".G64", "text listing"},
    {".WTT", "waypoint tracks"},
    {".IGC", "IGC flight log"},
    {".KML", "Google Earth KML"},
    {".KMZ", "zipped KML"},
    {".GEOJSON", "GeoJSON"},
    {".NMEA", "NMEA 0183 sentences"},
    {".LOG", "NMEA 0183 sentences"},
    {".JSON", "the --stats figures as JSON"},
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold.
std::string lower(const char* text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Counted in bytes and without the newline.
constexpr std::size_t kLineWidth = 79;

// "  NAME  HELP" with the help in the column given, wrapped at blanks so that
// no line is wider than kLineWidth; continuation lines begin in the column.
void add_row(std::string& out, const std::string& name, const char* help, std::size_t column = 24) {
    std::string line = "  " + name;
    // The padding applies when at least two blanks fit before the column. With column 24 that
    // holds for names of up to 20 characters; a longer name gets just two blanks and its help
    // starts further right.
    line += line.size() + 2 <= column ? std::string(column - line.size(), ' ') : std::string("  ");
    // Continuation lines follow the place where the help really began: a name of 25 characters
    // gives 2 + 25 + 2 = 29 instead of 24.
    const std::size_t indent = line.size() > column ? line.size() : column;
    std::string_view rest(help);
    // An empty help never enters the loop, so such a row adds nothing to out, not even its name.
    while (!rest.empty()) {
        // The sizes are unsigned, so a name wider than the line must not be subtracted; it leaves
        // a room of 1. In the usual case with column 24 the room is 79 - 24 = 55.
        std::size_t room = kLineWidth > line.size() ? kLineWidth - line.size() : 1;
        std::size_t cut = rest.size();
        if (cut > room) {
            // The search includes position room itself: a blank at index 55 leaves exactly 55
            // characters before it, which still fit.
            cut = rest.rfind(' ', room);
            // A word longer than the room has no blank to break at. It goes out whole, up to the
            // next blank or the end, and that line alone may exceed the width.
            if (cut == std::string_view::npos || cut == 0) cut = rest.find(' ');
            if (cut == std::string_view::npos) cut = rest.size();
        }
        line += rest.substr(0, cut);
        out += line;
        out += '\n';
        // The blank at the cut is still at the front of rest; it is skipped next so that the
        // following line starts exactly at the indent.
        rest.remove_prefix(cut);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        line.assign(indent, ' ');
    }
}

}  // namespace

// These pointers span constant arrays with static lifetime, so they stay valid for the whole run.
const EnvironmentHelp* environment_begin() { return std::begin(kEnvironment); }
const EnvironmentHelp* environment_end() { return std::end(kEnvironment); }
const OutputWordHelp* output_words_begin() { return std::begin(kOutputWords); }
const OutputWordHelp* output_words_end() { return std::end(kOutputWords); }

// Never returns null, so a caller can test the first character to see whether there is a
// description, as usage_text does.
const char* format_description(const char* extension) {
    for (const FormatDescription& d : kFormatDescriptions)
        if (std::strcmp(d.extension, extension) == 0) return d.text;
    return "";
}

std::string usage_text() {
    std::string out;
    out += "Usage: tesk [OPTION]... [-i INPUT]... [-o OUTPUT]...\n";
    out += "       tesk -h [I|O|D]\n";
    out += "Moves waypoints, routes and tracks between Garmin and Lowrance/Eagle receivers\n";
    out += "on a serial port and files, and between file formats. Every input is read into\n";
    out += "one store, which is written to every output; without an output it is printed\n";
    out += "as native text. Option letters mean the same in upper and lower case.\n";

    out += "\nOptions:\n";
    for (const ShortOptionHelp* o = short_options_begin(); o != short_options_end(); ++o) {
        std::string name;
        // Each character of letters is an option of its own: "ab" becomes "-a, -b".
        for (const char* c = o->letters; *c; ++c) {
            if (!name.empty()) name += ", ";
            name += '-';
            name += *c;
        }
        // The pointer is dereferenced, so an option without an argument needs an empty string
        // here, not null. For the long options below, argument_form is read only when the argument
        // is required or optional.
        if (*o->argument_form) name += std::string(" ") + o->argument_form;
        add_row(out, name, o->help);
    }
    for (const LongOption* o = long_options_begin(); o != long_options_end(); ++o) {
        std::string name = std::string("--") + o->name;
        if (o->argument == LongArgument::required) name += std::string("=") + o->argument_form;
        if (o->argument == LongArgument::optional) name += std::string("[=") + o->argument_form + "]";
        add_row(out, name, o->help);
    }

    out += "\nFiles (-i reads, -o writes; the kind is the extension, any letter case):\n";
    for (const FormatRow* row = format_rows_begin(); row != format_rows_end(); ++row) {
        // A row that does not read is shown as "write" without a further test, so each row is
        // expected to have at least one of the two.
        std::string what = row->read && row->write ? "read, write" : row->read ? "read" : "write";
        if (const char* text = format_description(row->extension); *text) what += std::string("  ") + text;
        // With column 10, ".gpx" is padded to the column, while ".geojson" already fills it and
        // gets two blanks, so its text starts at 12.
        add_row(out, lower(row->extension), what.c_str(), 10);
    }
    out += "  Inputs without a known extension are recognised by their first line; a file\n";
    out += "  beginning with **** is an almanac, uploaded to a Garmin receiver. A .bmp\n";
    out += "  output captures the receiver's screen (-7 for Lowrance/Eagle). -i - reads\n";
    out += "  standard input; -o -.EXT writes a text format to standard output.\n";

    out += "\nReceiver words (-i; several letters may follow one G45: -i G45WRT):\n";
    // A letter without help (null) is accepted but left out of the list. One that takes a number
    // is shown with N after it.
    for (const GarminLetter* g = garmin_letters_begin(); g != garmin_letters_end(); ++g)
        if (g->help) add_row(out, std::string("G45") + g->letter + (g->takes_number ? "N" : ""), g->help);
    // No null test here: each row must carry a help text, since add_row builds a string view from
    // it.
    for (const LowranceLetter* l = lowrance_letters_begin(); l != lowrance_letters_end(); ++l)
        add_row(out, std::string("LWR") + l->letter + (l->takes_numbers ? "A,B" : ""), l->help);
    for (const OutputWordHelp& w : kOtherInputWords) add_row(out, w.word, w.help);
    out += "Receiver words (-o):\n";
    for (const OutputWordHelp* w = output_words_begin(); w != output_words_end(); ++w) add_row(out, w->word, w->help);
    out += "  While a transfer runs, Y stops it and X ends the run.\n";

    out += "\nEnvironment:\n";
    for (const EnvironmentHelp* e = environment_begin(); e != environment_end(); ++e) add_row(out, e->name, e->help);

    out += "\nExit codes:\n";
    // Column 6 fits codes of one or two digits; a three-digit code pushes its meaning to column 7.
    for (const ExitCodeRow* e = exit_codes_begin(); e != exit_codes_end(); ++e)
        add_row(out, std::to_string(e->code), e->meaning, 6);
    return out;
}

void show_long_help() {
    const std::string text = usage_text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The function is declared [[noreturn]], so terminate must not come back.
    terminate(kExitSuccess);
}

}  // namespace tesk
