/*
 * Converts satellite almanac records between wire bytes, a text listing and the list of records an
 * upload sends. Two tables of member pointers fix the field order, one for the wire and one for
 * the listing, and each serves both directions, so writing and reading stay in step. For an upload
 * the text is cut into lines, ListingReader steps through them checking labels and limits, and
 * read_almanac_listing puts each satellite at the position of its ID. The caller's record or list
 * is filled only once everything has passed.
 */
#include "garmin/garmin_almanac.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/io.h"

namespace tesk {

namespace {

// The eleven floating-point fields in wire order (offsets 2 to 41).
float AlmanacRecord::*const kWireFields[] = {
    &AlmanacRecord::time_of_applicability, &AlmanacRecord::af0,
    &AlmanacRecord::af1,                   &AlmanacRecord::eccentricity,
    &AlmanacRecord::sqrt_a,                &AlmanacRecord::mean_anomaly,
    &AlmanacRecord::argument_of_perigee,   &AlmanacRecord::right_ascension,
    &AlmanacRecord::right_ascension_rate,  &AlmanacRecord::inclination,
};

// The ten value lines of the listing, in the order they are printed.
struct ListingField {
    const char* label;
    float AlmanacRecord::*field;
};

// The order binds the reader too: it asks for these labels one after another, so a listing with
// two lines swapped is refused. The longest labels have 25 characters and just reach kValueColumn;
// a longer one would run into its own value when read back.
constexpr ListingField kListingFields[] = {
    {"Eccentricity:", &AlmanacRecord::eccentricity},
    {"Time of Applicability(s):", &AlmanacRecord::time_of_applicability},
    {"Orbital Inclination(rad):", &AlmanacRecord::inclination},
    {"Rate of Right Ascen(r/s):", &AlmanacRecord::right_ascension_rate},
    {"SQRT(A) (m^1/2):", &AlmanacRecord::sqrt_a},
    {"Right Ascen at TOA(rad):", &AlmanacRecord::right_ascension},
    {"Argument of Perigee(rad):", &AlmanacRecord::argument_of_perigee},
    {"Mean Anom(rad):", &AlmanacRecord::mean_anomaly},
    {"Af0(s):", &AlmanacRecord::af0},
    {"Af1(s/s):", &AlmanacRecord::af1},
};

// Every value of the listing is read from this column on.
constexpr std::size_t kValueColumn = 25;

// Any type other than 501 gets the D500 size, so decode_almanac checks the type before it relies
// on this.
std::size_t record_size(int data_type) { return data_type == 501 ? kD501Size : kD500Size; }

// The lines of a text, without their LF or CR LF ends.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A line end at the very end of the text adds no empty line, while an empty line in the middle
    // is kept, so that line numbers in messages stay right.
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// The value part of a line: from the value column on, without the blanks
// around it; empty when the line is too short to hold one.
std::string_view value_text(std::string_view line) {
    if (line.size() <= kValueColumn) return {};
    std::string_view v = line.substr(kValueColumn);
    const std::size_t first = v.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    v.remove_prefix(first);
    return v.substr(0, v.find_last_not_of(" \t") + 1);
}

// Whole-text number conversions: the value must be a number and nothing else.
bool parse_whole(std::string_view v, long& out, int base) {
    if (v.empty()) return false;
    // from_chars takes no leading blanks, plus sign or 0x and stops at the first character that
    // does not fit; comparing end with the end of the text turns leftovers such as "12x" into a
    // failure.
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), out, base);
    return error == std::errc() && end == v.data() + v.size();
}

bool parse_whole(std::string_view v, float& out) {
    if (v.empty()) return false;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), out);
    return error == std::errc() && end == v.data() + v.size();
}

// Walks the lines of a listing; every failure names the line it is about.
class ListingReader {
public:
    explicit ListingReader(std::string_view text) : lines_(split_lines(text)) {}

    bool at_end() const { return next_ >= lines_.size(); }
    const std::string& error() const { return error_; }

    // Skips blank lines; false at the end of the text.
    bool skip_blank_lines() {
        while (!at_end() && is_blank_line(lines_[next_])) ++next_;
        return !at_end();
    }

    bool heading() {
        if (at_end()) return fail_at_end("a satellite heading (\"****\")");
        if (lines_[next_].substr(0, 4) != "****") return fail("a satellite heading (\"****\") expected");
        ++next_;
        return true;
    }

    // A labelled integer (decimal, or hexadecimal for the health) within limits.
    bool integer(const char* label, int base, long low, long high, long& out) {
        if (!labelled(label)) return false;
        if (!parse_whole(value_text(lines_[next_]), out, base) || out < low || out > high) {
            char message[96];
            std::snprintf(message, sizeof message, "'%s' needs %s from %ld to %ld", label,
                          base == 16 ? "a hexadecimal number" : "a whole number", low, high);
            return fail(message);
        }
        ++next_;
        return true;
    }

    bool real(const char* label, float& out) {
        if (!labelled(label)) return false;
        if (!parse_whole(value_text(lines_[next_]), out)) return fail(std::string("'") + label + "' needs a number");
        ++next_;
        return true;
    }

    // The line after a satellite's block: any text, or the end of the file.
    void separator() {
        if (!at_end()) ++next_;
    }

    bool fail(const std::string& what) {
        // next_ counts from 0, the message from 1. The cursor moves on only after a line is
        // accepted, so here it still stands on the line at fault.
        error_ = "Almanac file line " + std::to_string(next_ + 1) + ": " + what;
        return false;
    }

private:
    bool labelled(const char* label) {
        if (at_end()) return fail_at_end(std::string("'") + label + "'");
        if (lines_[next_].substr(0, std::strlen(label)) != label)
            return fail(std::string("'") + label + "' expected");
        return true;
    }

    bool fail_at_end(const std::string& wanted) {
        error_ = "Almanac file ends early: " + wanted + " expected after line " + std::to_string(lines_.size());
        return false;
    }

    // Views into the text given to the constructor, which has to stay alive as long as the reader.
    std::vector<std::string_view> lines_;
    std::size_t next_ = 0;
    std::string error_;
};

AlmanacRecord unusable_almanac() {
    AlmanacRecord record;
    record.week = -1;
    return record;
}

}  // namespace

bool decode_almanac(const uint8_t* data, std::size_t size, int data_type, AlmanacRecord& record) {
    if (!almanac_type_supported(data_type) || size < record_size(data_type)) return false;
    ByteReader in(data, size);
    // Filled apart from the caller's record; health keeps its default of 0 for a D500, which has
    // no such byte.
    AlmanacRecord r;
    in.i16le(r.week);
    for (float AlmanacRecord::*field : kWireFields) in.f32le(r.*field);
    if (data_type == 501) in.u8(r.health);
    record = r;
    return true;
}

std::vector<uint8_t> encode_almanac(const AlmanacRecord& record, int data_type) {
    std::vector<uint8_t> data(record_size(data_type), 0);
    // The unsigned copy keeps the bit pattern: week -1 becomes 0xFFFF and goes out as FF FF, week
    // 300 (0x012C) as 2C 01.
    const uint16_t week = static_cast<uint16_t>(record.week);
    data[0] = static_cast<uint8_t>(week & 0xFF);
    data[1] = static_cast<uint8_t>(week >> 8);
    std::size_t at = 2;
    for (float AlmanacRecord::*field : kWireFields) {
        uint32_t bits;
        const float value = record.*field;
        std::memcpy(&bits, &value, sizeof bits);
        put_le32(&data[at], bits);
        at += 4;
    }
    // The week's two bytes and ten floats of four bytes fill offsets 0 to 41, so the health lands
    // at 42.
    if (data_type == 501) data[42] = record.health;
    return data;
}

std::string almanac_listing(const AlmanacRecord& record, int prn, int data_type, bool first) {
    std::string out;
    char line[128];
    if (!first) out += "\n";
    std::snprintf(line, sizeof line, "**** Week %3d almanac for PRN-%02d ***********\n", record.week, prn);
    out += line;
    std::snprintf(line, sizeof line, "%-29s%03d\n", "ID:", prn);
    out += line;
    // A D500 record carries no health, so the sign of the week stands in for it. Since 111 is not
    // 0, read_almanac_listing turns it back into week -1.
    if (data_type == 501)
        std::snprintf(line, sizeof line, "%-29s%03x\n", "Health:", record.health);
    else
        std::snprintf(line, sizeof line, "%-29s%3s\n", "Health:", record.week >= 0 ? "000" : "111");
    out += line;
    for (const ListingField& f : kListingFields) {
        // The value field starts at column 25, where value_text begins to read. Nine decimals in
        // exponent form give ten significant digits, one more than a float needs to come back
        // unchanged.
        std::snprintf(line, sizeof line, "%-25s%19.9e\n", f.label, static_cast<double>(record.*f.field));
        out += line;
    }
    std::snprintf(line, sizeof line, "%-29s%d\n", "week:", record.week);
    out += line;
    return out;
}

std::string read_almanac_listing(std::string_view text, std::vector<AlmanacUploadRecord>& records) {
    records.clear();
    if (text.size() > kMaxAlmanacListing) return "Almanac file is larger than 1 MB: not an almanac listing";
    std::vector<AlmanacUploadRecord> plan;
    ListingReader in(text);
    // Between satellites plan holds exactly last_id records, which keeps the satellite with ID n
    // at index n - 1.
    long last_id = 0;
    while (in.skip_blank_lines()) {
        if (!in.heading()) return in.error();
        long id = 0, health = 0, week = 0;
        AlmanacRecord record;
        // The health is printed in hexadecimal (D501) or as 000/111 (D500),
        // and both read back as hexadecimal.
        if (!in.integer("ID:", 10, 1, 999, id) || !in.integer("Health:", 16, 0, 0xFFF, health)) return in.error();
        for (const ListingField& f : kListingFields)
            if (!in.real(f.label, record.*f.field)) return in.error();
        if (!in.integer("week:", 10, -32768, 32767, week)) return in.error();
        // A satellite listed twice or out of order would put one satellite's
        // orbit into another's slot: the receiver takes records by position.
        if (id <= last_id) {
            return "Almanac file: satellite ID " + std::to_string(id) + " after ID " + std::to_string(last_id) +
                   "; the IDs must increase";
        }
        // The limit of 999 given to integer() lets an ID such as 33 come this far, so that it gets
        // this more telling message.
        if (id > kAlmanacSatellites) {
            return "Almanac file: satellite ID " + std::to_string(id) + " is above " +
                   std::to_string(kAlmanacSatellites) + "; a receiver takes " + std::to_string(kAlmanacSatellites) +
                   " satellites at most";
        }
        // With IDs 1 and 4 in the file, 2 and 3 get a record each here and 4 lands at index 3.
        for (long missing = last_id + 1; missing < id; ++missing)
            plan.push_back({unusable_almanac(), "Almanac Record Dummy"});
        // The cast loses nothing, as the week was held to the 16-bit range above. A health other
        // than 0 survives only as week -1; the health byte itself is cleared for every satellite.
        record.week = health != 0 ? -1 : static_cast<int16_t>(week);
        record.health = 0;
        plan.push_back({record, "Almanac Record good"});
        last_id = id;
        in.separator();
    }
    // This has to come before the padding below, which would otherwise make 32 unusable records
    // out of a blank file.
    if (plan.empty()) return "Almanac file holds no satellite";
    while (plan.size() < static_cast<std::size_t>(kAlmanacSatellites))
        plan.push_back({unusable_almanac(), "Almanac record rest"});
    records = std::move(plan);
    return "";
}

}  // namespace tesk
