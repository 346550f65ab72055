#include "nmea/nmea_file.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/output.h"
#include "base/io.h"
#include "base/run_state.h"
#include "base/text_helpers.h"
#include "formats/ozi_common.h"
#include "geo/date_text.h"
#include "nmea/nmea_epochs.h"
#include "nmea/nmea_sentences.h"
#include "nmea/nmea_stream.h"
#include "nmea/nmea_track.h"
#include "store/record.h"
#include "store/stores.h"
#include "text/decode.h"

namespace tesk {

namespace {

// The longest line taken: NMEA allows 82 characters, but a sentence may
// follow receiver binary on the same line; a longer line is dropped.
constexpr std::size_t kMaxSentenceLine = 4096;

// Whether any sentence of a seekable log carries a checksum; the log is
// read from its start and put back there. False (nothing known) for a
// stream that cannot be read twice.
bool scan_for_checksums(std::FILE* file, bool& has_checksums) {
    struct stat st {};
    if (::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const long start = std::ftell(file);
    if (start < 0) return false;
    std::string line;
    SentenceFrame frame;
    has_checksums = false;
    for (LineRead got; (got = read_whole_line(file, line, kMaxSentenceLine)) != LineRead::end;) {
        if (got != LineRead::line) continue;
        const LineKind kind = frame_sentence(line, frame);
        if (kind == LineKind::sentence || kind == LineKind::bad_checksum) {
            has_checksums = true;
            break;
        }
    }
    std::clearerr(file);
    return std::fseek(file, start, SEEK_SET) == 0;
}

// --- writing ---

// Characters a field cannot hold (the delimiters of the protocol) become '_'.
std::string field_text(std::string text) {
    trim_blanks(text);
    for (char& c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126 || c == ',' || c == '*' || c == '$' || c == '!' || c == '\\' || c == '^' || c == '~')
            c = '_';
    }
    return text;
}

// Appends "$body*hh\n".
void append_sentence(std::string& out, std::string_view body) {
    out += '$';
    out += body;
    out += '*';
    static constexpr char kHex[] = "0123456789ABCDEF";
    const uint8_t sum = sentence_checksum(body);
    out += kHex[sum >> 4];
    out += kHex[sum & 15];
    out += '\n';
}

void append_two(std::string& out, long value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

// Degrees as "ddmm.mmmmm,N" (degree_digits 2) or "dddmm.mmmmm,E" (3).
void append_angle(std::string& out, double degrees, int degree_digits, char positive, char negative) {
    constexpr int64_t kScale = 100000;  // minutes to five decimals
    const int64_t total = std::llround(std::fabs(degrees) * 60 * kScale);
    const int64_t whole = total / (60 * kScale), minutes = total % (60 * kScale);
    if (degree_digits == 3) out += static_cast<char>('0' + whole / 100 % 10);
    append_two(out, whole % 100);
    append_two(out, minutes / kScale);
    out += '.';
    std::string fraction;
    append_int(fraction, minutes % kScale + kScale);
    out.append(fraction, 1, std::string::npos);
    out += ',';
    out += degrees < 0 ? negative : positive;
}

void append_position(CurrentRecord& current, std::string& out) {
    append_angle(out, current.latitude, 2, 'N', 'S');
    out += ',';
    append_angle(out, current.longitude, 3, 'E', 'W');
}

void append_wpl(CurrentRecord& current, std::string& out, const std::string& name) {
    std::string body = "GPWPL,";
    append_position(current, body);
    body += ',';
    body += name;
    append_sentence(out, body);
}

// The name a waypoint goes by in WPL and RTE sentences.
std::string sentence_name(CurrentRecord& current, long fallback_number) {
    std::string name = field_text(current.ident);
    if (name.empty()) {
        name = "WP";
        append_int(name, fallback_number);
    }
    return name;
}

// RTE sentences of one route, as many as its names need (a sentence is at
// most 82 characters with its line end).
void append_route(std::string& out, const std::string& id, const std::vector<std::string>& names) {
    constexpr std::size_t kMaxBody = 82 - 6;  // '$', "*hh", CR LF
    std::vector<std::vector<const std::string*>> pieces(1);
    std::size_t length = 0;
    const std::size_t head = std::string("GPRTE,99,99,c,").size() + id.size();
    for (const std::string& name : names) {
        if (!pieces.back().empty() && head + length + 1 + name.size() > kMaxBody) {
            pieces.emplace_back();
            length = 0;
        }
        pieces.back().push_back(&name);
        length += 1 + name.size();
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string body = "GPRTE,";
        append_int(body, static_cast<long long>(pieces.size()));
        body += ',';
        append_int(body, static_cast<long long>(i + 1));
        body += ",c,";
        body += id;
        for (const std::string* name : pieces[i]) {
            body += ',';
            body += *name;
        }
        append_sentence(out, body);
    }
}

// A value with at most decimals decimals, trailing zeros dropped but one
// decimal kept ("1.0", "0.95").
void append_short(std::string& out, double value, int decimals) {
    std::string text;
    append_fixed(text, value, decimals);
    while (text.size() > 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
    out += text;
}

bool known(double value) { return !std::isnan(value); }

// A track point as GGA and RMC (without a date, GGA alone), and VTG when its
// speed is known: the time to the fraction stored, the satellites, HDOP,
// geoid separation, speed and course the point carries.
void append_track_point(CurrentRecord& current, std::string& out) {
    CurrentRecord& r = current;
    const RecordExtras& x = r.extras;
    parse_date_text(current, r.date_text);
    const bool dated = calendar_fields_valid(r.month, r.day, r.year, r.hour, r.minute, r.second);
    std::string clock;
    if (dated) {
        append_two(clock, r.hour);
        append_two(clock, r.minute);
        append_two(clock, r.second);
        clock += '.';
        clock += x.fraction.empty() ? "00" : x.fraction.size() == 1 ? x.fraction + "0" : x.fraction;
    }
    std::string body = "GPGGA,";
    body += clock;
    body += ',';
    append_position(current, body);
    body += ",1,";
    if (known(x.satellites) && x.satellites >= 0 && x.satellites < 100) append_two(body, std::lround(x.satellites));
    body += ',';
    if (known(x.hdop)) append_short(body, x.hdop, 2);
    body += ',';
    if (r.altitude_known) append_altitude(body, r.altitude);
    body += ",M,";
    if (known(x.geoid_separation)) append_short(body, x.geoid_separation, 1);
    body += ",M,,";
    append_sentence(out, body);
    if (!dated) return;
    const bool speed = known(x.speed) && x.speed >= 0;
    const bool course = known(x.course);
    std::string knots, course_text;
    if (speed) append_short(knots, x.speed / kMetresPerSecondPerKnot, 3);
    if (course) append_short(course_text, x.course, 2);
    body = "GPRMC,";
    body += clock;
    body += ",A,";
    append_position(current, body);
    body += ',';
    body += knots;
    body += ',';
    body += course_text;
    body += ',';
    append_two(body, r.day);
    append_two(body, r.month);
    append_two(body, r.year % 100);
    body += ",,,A,V";
    append_sentence(out, body);
    if (!speed) return;
    body = "GPVTG,";
    body += course_text;
    body += ",T,,M,";
    body += knots;
    body += ",N,";
    append_short(body, x.speed * 3.6, 3);
    body += ",K,A";
    append_sentence(out, body);
}

}  // namespace

bool looks_like_sentence(std::string_view line) {
    if (line.size() < 7 || line[0] != '$') return false;
    auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    // A maker's own sentence: 'P', a code and more letters or digits ("$PMTK010,").
    if (line[1] == 'P') {
        std::size_t i = 2;
        while (i < line.size() && i < 12 && alnum(line[i])) ++i;
        return i >= 5 && i < line.size() && line[i] == ',';
    }
    for (std::size_t i = 1; i < 6; ++i) {
        const char c = line[i];
        if (!(c >= 'A' && c <= 'Z') && !(i >= 3 && c >= '0' && c <= '9')) return false;
    }
    return line[6] == ',';
}

bool is_nmea_log(std::FILE* file) {
    // Comments first; then a sentence, or a line that no other text format
    // begins with (a sentence cut off where the recording began, receiver
    // binary) followed soon by sentences.
    constexpr int kLinesLooked = 24;
    std::string line;
    bool first = true;
    for (int looked = 0; looked < kLinesLooked && read_line(file, line, kMaxSentenceLine);) {
        strip_newlines(line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        ++looked;
        if (looks_like_sentence(line)) return true;
        if (first && static_cast<unsigned char>(line[0]) >= 32 && std::strchr(kTextLineStarts, line[0])) return false;
        first = false;
    }
    return false;
}

void read_nmea(Session& session) {
    CurrentRecord& current = session.record;
    // Waypoints take the file's time, set when it was opened; a log without
    // any date takes the file's day.
    NmeaStream stream(current, session.stores, current.date_text, day_number(current.month, current.day, current.year),
                      EpochMerger::kMaxUndated);
    bool has_checksums = false;
    if (scan_for_checksums(run.input_file, has_checksums)) stream.set_checksums(has_checksums);
    std::string line;
    for (LineRead got; (got = read_whole_line(run.input_file, line, kMaxSentenceLine)) != LineRead::end;) {
        if (got == LineRead::too_long)
            stream.take_overlong_line();
        else
            stream.take_line(line);
    }
    stream.finish();
    stream.report("NMEA log '" + run.input_path + "'");
    if (stream.sentences() == 0)
        std::fprintf(stderr, "No NMEA sentences found in file '%s'\n", run.input_path.c_str());
    else if (stream.points() == 0 && !stream.has_waypoints())
        std::fprintf(stderr, "NMEA log '%s': no position fix in %ld sentences\n", run.input_path.c_str(),
                     stream.sentences());
    clear_altitude(current);
}

void write_nmea(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    std::string piece;
    piece.reserve(1 << 16);
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(current, stores, i, DecodeKind::waypoint, DecodeShift::none);
        append_wpl(current, piece, sentence_name(current, i));
    }
    out.text(piece);
    piece.clear();

    // A point in several routes has one WPL.
    std::unordered_map<std::string, bool> route_points_written;
    for (const StoredRoute& route : stores.routes) {
        std::vector<std::string> names;
        std::string id;
        for (long slot = 1; slot <= route.slots(); ++slot) {
            const std::string& point = route.point(slot);
            if (point.empty()) continue;
            decode_record(current, stores, 0, slot == 1 ? DecodeKind::first_route_point : DecodeKind::route_point,
                          DecodeShift::none, &point);
            if (slot == 1) id = field_text(current.route_name);
            names.push_back(sentence_name(current, slot));
            if (route_points_written.emplace(names.back(), true).second) append_wpl(current, piece, names.back());
        }
        if (names.empty()) continue;
        if (id.empty()) append_int(id, route.number);
        append_route(piece, id, names);
        out.text(piece);
        piece.clear();
    }

    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(current, stores, i, false);
        append_track_point(current, piece);
        // The track streams through in pieces: millions of points never
        // stand in memory as a whole.
        if (piece.size() >= (1 << 16) - 512) {
            out.text(piece);
            piece.clear();
        }
    }
    out.text(piece);
    out.close();
}

}  // namespace tesk
