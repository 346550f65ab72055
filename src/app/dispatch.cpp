#include "app/dispatch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/charset.h"
#include "base/files.h"
#include "base/io.h"
#include "base/messages.h"
#include "base/run_state.h"
#include "base/run_steps.h"
#include "base/settings.h"
#include "base/skip_report.h"
#include "filters/stats.h"
#include "formats/clg.h"
#include "formats/csv.h"
#include "formats/fit.h"
#include "formats/fit_decode.h"
#include "formats/fugawi.h"
#include "formats/g64.h"
#include "formats/geojson.h"
#include "formats/gpl.h"
#include "formats/gpx.h"
#include "formats/igc.h"
#include "formats/kml.h"
#include "formats/tcx.h"
#include "formats/ozi.h"
#include "formats/preview.h"
#include "formats/wtt.h"
#include "garmin/garmin_commands.h"
#include "garmin/garmin_words.h"
#include "geo/date_text.h"
#include "geo/datum.h"
#include "base/text_helpers.h"
#include "lowrance/lowrance_commands.h"
#include "lowrance/lowrance_words.h"
#include "gdrive/garmin_drive.h"
#include "nmea/nmea_file.h"
#include "nmea/nmea_receiver.h"
#include "serial/link_state.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "streetatlas/sa_reader.h"
#include "streetatlas/sa_writer.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

namespace tesk {

namespace {

// Every file format the program knows. Extensions are compared upper-cased;
// each is unique, so the order of the rows does not change which one matches.
// Content signatures are tried in the order of the rows. Native text (.TXT)
// and the almanac file are recognised by content, not by their extension.
using T = InputType;
// The classic formats hold their texts in Windows-1252, as the Windows
// programs that share them write them; every other format (GPX, the XML and
// JSON formats) holds UTF-8.
using C = TextCharset;
constexpr FormatRow kFormats[] = {
    // ext     type               by-ext charset reader             writer               msg 10  signature  SA
    {".CLG", T::clg, true, C::windows_1252, read_clg, write_clg, true, nullptr, false},
    {".FWP", T::fugawi, true, C::windows_1252, read_fwp, write_fwp, true, nullptr, false},
    {".GPL", T::gpl, true, C::windows_1252, read_gpl, write_gpl, true, nullptr, false},
    {".EVT", T::ozi_events, true, C::windows_1252, read_ozi_events, write_ozi_events, false, "OziExplorer Event", false},
    {".PLT", T::ozi_track, true, C::windows_1252, read_ozi_track, write_ozi_track, false, "OziExplorer Track", false},
    {".RTE", T::ozi_routes, true, C::windows_1252, read_ozi_routes, write_ozi_routes, false, "OziExplorer Route", false},
    {".WPT", T::ozi_waypoints, true, C::windows_1252, read_ozi_waypoints, write_ozi_waypoints, false, "OziExplorer Waypoint",
     false},
    {".SA3", T::street_atlas_3, true, C::windows_1252, read_sa3_file, write_sa3_file, true, nullptr, true},
    {".SA4", T::street_atlas_4, true, C::windows_1252, read_sa4_file, write_sa4_file, true, nullptr, true},
    {".SA5", T::street_atlas_5, true, C::windows_1252, read_sa5_file, write_sa5_file, true, nullptr, true},
    {".SA6", T::street_atlas_6, true, C::windows_1252, read_sa6_file, write_sa6_file, true, nullptr, true},
    {".TRK", T::trk, true, C::windows_1252, read_trk, write_trk, true, nullptr, false},
    {".CSV", T::csv, true, C::windows_1252, read_csv, write_csv, false, nullptr, false},
    {".GPX", T::gpx, true, C::utf8, read_gpx, write_gpx, false, nullptr, false},
    {".KML", T::kml, true, C::utf8, read_kml, write_kml, false, nullptr, false},
    {".KMZ", T::kmz, true, C::utf8, read_kmz, write_kmz, false, nullptr, false},
    {".GEOJSON", T::geojson, true, C::utf8, read_geojson, write_geojson, false, nullptr, false},
    {".NMEA", T::nmea, true, C::utf8, read_nmea, write_nmea, false, nullptr, false},
    {".LOG", T::nmea, true, C::utf8, read_nmea, write_nmea, false, nullptr, false},
    {".G64", T::unknown, false, C::windows_1252, nullptr, write_listing, true, nullptr, false},
    {".WTT", T::unknown, false, C::windows_1252, nullptr, write_waypoint_track, true, nullptr, false},
    {".IGC", T::igc, true, C::windows_1252, read_igc, write_igc, false, nullptr, false},
    {".FIT", T::fit, true, C::utf8, read_fit, write_fit, false, nullptr, false},
    {".TCX", T::tcx, true, C::utf8, read_tcx, write_tcx, false, nullptr, false},
    {".TXT", T::text, false, C::windows_1252, read_text_file, write_text_output, false, nullptr, false},
    {".JSON", T::unknown, false, C::utf8, nullptr, write_statistics_json, false, nullptr, false},
    {".SVG", T::unknown, false, C::utf8, nullptr, write_svg, false, nullptr, false},
    {".HTML", T::unknown, false, C::utf8, nullptr, write_html, false, nullptr, false},
};

// The receiver word being dispatched: its family's letter row and numbers.
struct ReceiverWord {
    const GarminLetter* garmin = nullptr;
    const LowranceLetter* lowrance = nullptr;
    long first_number = 0;
    long second_number = 0;
};

ReceiverWord receiver_word;

// Input word of each family (upper case, prefix included): the letter row
// and numbers into receiver_word; false for a letter without an input
// function.
bool parse_garmin_input(const std::string& upper) {
    const char letter = upper.size() > 3 ? upper[3] : '\0';
    const GarminLetter* row = find_garmin_letter(letter);
    if (!row || !row->read) return false;
    receiver_word.garmin = row;
    if (row->takes_number) receiver_word.first_number = leading_long(upper.substr(4));
    return true;
}

bool parse_lowrance_input(const std::string& upper) {
    const char letter = upper.size() > 3 ? upper[3] : '\0';
    const LowranceLetter* row = find_lowrance_letter(letter);
    if (!row) return false;
    receiver_word.lowrance = row;
    if (row->takes_numbers) {
        receiver_word.first_number = leading_long(upper.substr(4));
        const std::size_t comma = upper.find_last_of(',');
        if (comma != std::string::npos) receiver_word.second_number = leading_long(upper.substr(comma + 1));
    }
    return true;
}

void read_garmin_word(Session&) { garmin_read_function(*receiver_word.garmin, static_cast<int>(receiver_word.first_number)); }

void read_lowrance_word(Session&) {
    lowrance_read_function(*receiver_word.lowrance, receiver_word.first_number, receiver_word.second_number);
}

// Output word of each family (upper case, prefix included; word as given,
// for the messages): what it asks of the upload.
void classify_garmin_output(OutputRequest& output_request, const std::string& upper, const std::string& word) {
    const std::string rest = upper.substr(3);
    if (rest.empty()) return;
    switch (rest[0]) {
        case 'O': ++output_request.power_off_requests; break;
        case 'L': output_request.backlight_level = static_cast<int>(leading_long(rest.substr(1))); break;
        case 'C': output_request.contrast_level = static_cast<int>(leading_long(rest.substr(1))); break;
        default: std::fprintf(stderr, "'-o %s' is not a valid g45 output command.\n", word.c_str()); break;
    }
}

void classify_lowrance_output(OutputRequest& output_request, const std::string& upper, const std::string& word) {
    if (upper.size() == 3) {
        output_request.plot_trail_number = 0;
        return;
    }
    const char c = upper[3];
    if (c >= '1' && c <= '9')
        output_request.plot_trail_number = c - '0';
    else if (c == 'S')
        output_request.waypoint_slot_offset = static_cast<int>(leading_long(upper.substr(4)));
    else
        std::fprintf(stderr, "'-o %s' is not a valid Lowrance output command.\n", word.c_str());
}

// Any NMEA receiver is only read: its word is the whole word, with nothing after it.
bool parse_nmea_input(const std::string&) { return true; }

void classify_nmea_output(OutputRequest&, const std::string&, const std::string& word) {
    std::fprintf(stderr, "'-o %s' is not a valid output: an NMEA receiver is only read (-i NMEA).\n", word.c_str());
}

// A Garmin drive is the whole word GDRIVE, both ways.
bool parse_gdrive_word(const std::string&) { return true; }
void classify_gdrive_output(OutputRequest&, const std::string&, const std::string&) {}

// Every receiver family, in one place: the words that name it, and what its
// input and output words do. A new family is one row.
struct ReceiverFamily {
    bool (*is_word)(const std::string& word);  // the family's prefix, any letter case
    InputType input_type;
    bool (*parse_input)(const std::string& upper);
    void (*read)(Session& session);
    bool OutputRequest::*upload_requested;  // nullptr: a family that takes no uploads
    void (*classify_output)(OutputRequest& output_request, const std::string& upper, const std::string& word);
    void (*upload)(Session& session, const OutputRequest& request);
};

constexpr ReceiverFamily kReceiverFamilies[] = {
    {is_garmin_word, InputType::garmin, parse_garmin_input, read_garmin_word, &OutputRequest::garmin_upload,
     classify_garmin_output, garmin_upload},
    {is_lowrance_word, InputType::lowrance, parse_lowrance_input, read_lowrance_word,
     &OutputRequest::lowrance_upload, classify_lowrance_output, lowrance_upload},
    {is_nmea_word, InputType::nmea_receiver, parse_nmea_input, log_nmea_receiver, nullptr, classify_nmea_output,
     nullptr},
    {is_gdrive_word, InputType::garmin_drive, parse_gdrive_word, read_garmin_drive, &OutputRequest::gdrive_upload,
     classify_gdrive_output, write_garmin_drive},
};

const ReceiverFamily* find_family_of_word(const std::string& word) {
    for (const ReceiverFamily& family : kReceiverFamilies)
        if (family.is_word(word)) return &family;
    return nullptr;
}

const ReceiverFamily* find_family_by_input_type(InputType type) {
    for (const ReceiverFamily& family : kReceiverFamilies)
        if (family.input_type == type) return &family;
    return nullptr;
}

// The uploads the output word asked for, family by family.
void run_uploads(Session& session, const OutputRequest& output_request) {
    for (const ReceiverFamily& family : kReceiverFamilies)
        if (family.upload_requested && output_request.*family.upload_requested) family.upload(session, output_request);
}

// The input datum goes back to WGS-84; the selected datum stays. The name is
// copied first, since set_datum_pair rewrites the slot it comes from.
void reset_input_datum() {
    const std::string selected = datum_pair.selected.name;
    set_datum_pair("WGS-84", selected);
}

}  // namespace

namespace {
void reset_dispatch_state() { receiver_word = ReceiverWord{}; }
const RunResetStep reset_at_start{&reset_dispatch_state};
}  // namespace

void close_input() {
    if (run.input_file) {
        close_stream(run.input_file);
        run.input_file = nullptr;
    }
}

const FormatRow* find_format_by_extension(const std::string& extension) {
    const std::string upper = to_upper(extension);
    for (const auto& row : kFormats)
        if (upper == row.extension) return &row;
    return nullptr;
}

const FormatRow* find_format_by_input_type(InputType input_type) {
    for (const auto& row : kFormats)
        if (row.input_type == input_type && input_type != InputType::unknown) return &row;
    return nullptr;
}

TextCharset format_charset(const FormatRow& row) { return row.charset; }

const FormatRow* format_rows_begin() { return std::begin(kFormats); }
const FormatRow* format_rows_end() { return std::end(kFormats); }

std::string file_extension(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return name.substr(dot);
}

InputType detect_by_content(const std::string& name) {
    close_input();
    // The stream stays open for the reader: a pipe cannot be opened twice.
    run.input_file = open_input_stream(name, run.input_origin);
    if (!run.input_file) {
        run.input_error_number = errno;
        return InputType::cannot_open;
    }
    std::string line;
    bool found = false;
    while (read_line(run.input_file, line)) {
        strip_newlines(line);
        if (!line.empty()) {
            found = true;
            break;
        }
    }
    const bool read_failed = std::ferror(run.input_file) != 0;
    run.input_error_number = read_failed ? (errno ? errno : EIO) : 0;
    std::rewind(run.input_file);
    if (read_failed) {
        close_input();
        return InputType::cannot_open;
    }
    if (!found) return InputType::unknown;
    // A FIT file is binary: its header says ".FIT" in bytes 8 to 11.
    uint8_t head[12];
    const bool fit = std::fread(head, 1, sizeof head, run.input_file) == sizeof head && looks_like_fit(head, sizeof head);
    std::rewind(run.input_file);
    if (fit) return InputType::fit;
    // An XML file (after a byte order mark, if any) is read as GPX, KML or
    // TCX by its root element; no other input type begins with '<'.
    const std::size_t first = line.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (const std::size_t lt = line.find_first_not_of(" \t\r", first); lt != std::string::npos && line[lt] == '<') {
        const std::string root = xml_root_element(run.input_file);
        std::rewind(run.input_file);
        if (root == "gpx") return InputType::gpx;
        if (root == "kml") return InputType::kml;
        return root == "TrainingCenterDatabase" ? InputType::tcx : InputType::unknown;
    }
    // A zip archive is read as KMZ, a JSON object as GeoJSON.
    if (line.compare(0, 4, "PK\x03\x04") == 0) return InputType::kmz;
    if (const std::size_t brace = line.find_first_not_of(" \t\r", first); brace != std::string::npos && line[brace] == '{')
        return InputType::geojson;
    if (!found) return InputType::unknown;
    // An NMEA log before everything that a line of it could pass for (a
    // native text comment line, four commas).
    const bool nmea = is_nmea_log(run.input_file);
    std::rewind(run.input_file);
    if (nmea) return InputType::nmea;
    for (const auto& row : kFormats)
        if (row.content_signature && line.find(row.content_signature) != std::string::npos) return row.input_type;
    if (line.compare(0, 4, "****") == 0) {
        run.input_path = name;
        ++run.inputs_recognized;
        return InputType::almanac;
    }
    // Four commas alone are no Fugawi file: a comma-separated header ("No,
    // Latitude,Longitude,Date,Time") has them too. The line must be a
    // waypoint of the format, with its position as numbers.
    if (std::count(line.begin(), line.end(), ',') == 4 && fwp_line_is_record(line)) {
        const unsigned char first = static_cast<unsigned char>(line[0]);
        return (std::isupper(first) || std::isdigit(first) || first == '-') ? InputType::fugawi : InputType::unknown;
    }
    // A NUL byte is no line type (strchr would find the terminator).
    return line[0] != '\0' && std::strchr(kTextLineStarts, line[0]) ? InputType::text : InputType::unknown;
}

InputType detect_input_type(const std::string& name) {
    const std::string upper = to_upper(name);
    if (const ReceiverFamily* family = find_family_of_word(upper)) {
        receiver_word = ReceiverWord{};
        if (!family->parse_input(upper)) return InputType::unknown_receiver_word;
        ++run.inputs_recognized;
        return family->input_type;
    }
    run.input_path = name;
    const std::string extension = file_extension(name);
    if (!extension.empty()) {
        if (const FormatRow* row = find_format_by_extension(extension); row && row->read_by_extension) {
            ++run.inputs_recognized;
            return row->input_type;
        }
    }
    const InputType type = detect_by_content(name);
    if (static_cast<int>(type) > 0 && type != InputType::almanac) ++run.inputs_recognized;
    return type;
}

void open_input() {
    // The stream that content detection opened serves the reader from its
    // start; opening the input again would lose what a pipe already gave.
    if (run.input_file && run.input_origin.name == run.input_path) {
        std::rewind(run.input_file);
    } else {
        close_input();
        run.input_file = open_input_stream(run.input_path, run.input_origin);
        if (!run.input_file) {
            std::fprintf(stderr, "Can't open file '%s': %s\n", run.input_path.c_str(), std::strerror(errno));
            terminate(kExitCannotOpenInput);
        }
    }
    // Records without a time of their own carry the file's time as a stand-in
    // for the formats that must write one; it is taken in UTC like every
    // time of a record, so that no output depends on the time zone.
    std::tm utc {};
    if (!::gmtime_r(&run.input_origin.modified, &utc)) {
        std::fprintf(stderr, "File time err, File:%s\n", run.input_path.c_str());
        close_input();
        terminate(7);
    }
    // The file time as a DOS file time keeps seconds in steps of two.
    current.day = static_cast<int16_t>(utc.tm_mday);
    current.month = static_cast<int16_t>(utc.tm_mon + 1);
    current.year = static_cast<int16_t>(utc.tm_year + 1900);
    current.hour = static_cast<int16_t>(utc.tm_hour);
    current.minute = static_cast<int16_t>(utc.tm_min);
    current.second = static_cast<int16_t>(utc.tm_sec & ~1);
    format_date_text();
}

void dispatch_input(Session& session, std::size_t i) {
    const std::string& name = run.input_list[i - 1];
    const InputType type = detect_input_type(name);
    run.input_type = type;
    // Receivers send their names in an 8-bit code page like the classic files.
    const FormatRow* format = find_format_by_input_type(type);
    charsets.input = format ? format_charset(*format) : TextCharset::windows_1252;
    reset_input_datum();
    begin_skip_report();
    // Readers that know altitudes set one for every record; every other
    // reader leaves the field alone, so an altitude of the previous input
    // must not pass to its records.
    clear_altitude();
    switch (type) {
        case InputType::unknown: report_input_failure(kExitBadInput, "Unknown input file type: '%s'\n", name.c_str()); break;
        case InputType::cannot_open:
            report_input_failure(kExitCannotOpenInput, "Unable to open input file:'%s': %s\n", name.c_str(),
                                 std::strerror(run.input_error_number));
            break;
        case InputType::unknown_receiver_word: break;
        case InputType::almanac: garmin_almanac_upload(session); break;
        case InputType::text:
            read_text_file(session);
            if (session.stores.records_read == 0) std::fprintf(stderr, "No valid records found in file '%s'\n", name.c_str());
            break;
        default: {
            if (const ReceiverFamily* family = find_family_by_input_type(type)) {
                family->read(session);
                break;
            }
            const FormatRow* row = find_format_by_input_type(type);
            if (!row || !row->read) {
                report_input_failure(kExitBadInput, "Reading %s files is not available: '%s'\n",
                                     row ? row->extension : "such", name.c_str());
                break;
            }
            open_input();
            row->read(session);
            break;
        }
    }
    end_skip_report();
    close_input();
    // An input that could not be read ends the run here, before any output.
    stop_on_input_failure();
}

void classify_output(OutputRequest& output_request, std::size_t i) {
    const std::string& word = run.output_list[i - 1];
    const std::string upper = to_upper(word);
    if (const ReceiverFamily* family = find_family_of_word(upper)) {
        if (family->upload_requested) output_request.*family->upload_requested = true;
        family->classify_output(output_request, upper, word);
        return;
    }
    run.current_output_name = word;
    const std::string extension = to_upper(file_extension(word));
    if (extension == ".BMP") {
        output_request.screen_capture = true;
        ++run.inputs_recognized;
        return;
    }
    if (const FormatRow* row = extension.empty() ? nullptr : find_format_by_extension(extension)) {
        output_request.file_format = row;
        if (extension == ".TXT") settings.console_text_output = 0;
        return;
    }
    report_error(21, run.current_output_name);
    if (word == "-") std::fputs("The standard output needs its format: -o -.gpx, -o -.txt, ...\n", stderr);
    run.write_failed = true;
}

void prepare_output() {
    reset_input_datum();
    if (stores.track_count != 0) count_track_segments();
    count_route_points();
}

namespace {

// Writes the output that classify_output described.
void write_output_request(Session& session, const OutputRequest& output_request) {
    if (run.inputs_recognized == 0) {
        if (output_request.file_format && output_request.file_format->reports_missing_input) {
            report_error(10);
        }
        // Nothing was read, so the file is not written: the run did not do
        // what was asked.
        if (output_request.file_format) run.write_failed = true;
        run_uploads(session, output_request);
        return;
    }
    prepare_output();
    if (const FormatRow* row = output_request.file_format) {
        if (row->write)
            row->write(session);
        else {
            std::fprintf(stderr, "Writing %s files is not available: '%s'\n", row->extension,
                         run.current_output_name.c_str());
            run.write_failed = true;
        }
        return;
    }
    if (output_request.screen_capture) {
        if (settings.lowrance_capture)
            lowrance_screen_capture();
        else
            garmin_screen_capture();
        return;
    }
    run_uploads(session, output_request);
}

}  // namespace

void dispatch_output(Session& session, std::size_t i) {
    OutputRequest output_request;
    reset_input_datum();
    classify_output(output_request, i);
    // Receivers get what their units can show; the console gets UTF-8.
    if (output_request.file_format)
        charsets.output = format_charset(*output_request.file_format);
    else if (output_request.garmin_upload || output_request.lowrance_upload)
        charsets.output = TextCharset::receiver;
    write_output_request(session, output_request);
    charsets.output = TextCharset::utf8;
}

}  // namespace tesk
