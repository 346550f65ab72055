#include "text/decode.h"

#include <cstring>
#include <string>

#include "base/charset.h"
#include "base/io.h"
#include "base/run_steps.h"
#include "base/settings.h"
#include "geo/date_text.h"
#include "geo/datum.h"
#include "base/text_helpers.h"
#include "store/record.h"
#include "store/stores.h"

namespace tesk {

namespace {

struct DecodeState {
    std::string buffer;          // working copy of the record being decoded
    std::string last_track_line; // kept when the temp file has nothing more to give
    LineBuffer temp_file_lines;  // whole lines of the track temp file
    char track_record_letter = 0;
};

DecodeState decode_state;

// Field readers over one record: a field that is missing (after the last ';')
// leaves its target as it was; an empty field reads as 0 or "".
class RecordFields {
public:
    explicit RecordFields(std::string& text) : split_(text.data()) {}
    const char* next(const char* delimiters = ";") { return split_.next(delimiters); }
    void integer(int16_t& target) {
        if (const char* f = next()) target = static_cast<int16_t>(leading_long(f));
    }
    void integer(int32_t& target) {
        if (const char* f = next()) target = static_cast<int32_t>(leading_long(f));
    }
    void byte(uint8_t& target) {
        if (const char* f = next()) target = static_cast<uint8_t>(leading_long(f));
    }
    void real(double& target) {
        if (const char* f = next()) target = leading_double(f);
    }
    void real(float& target) {
        if (const char* f = next()) target = static_cast<float>(leading_double(f));
    }
    void text(std::string& target) {
        if (const char* f = next()) target = f;
    }

private:
    FieldSplitter split_;
};

// The altitude field that ends a record when its altitude is known; a record
// without one has no altitude.
void decode_altitude(RecordFields& fields) {
    const char* f = fields.next();
    if (f && f[0] == '@')
        set_altitude(leading_double(f + 1));
    else
        clear_altitude();
}

void shift_to_selected_datum(bool shift) {
    if (shift) shift_position(datum_pair.selected.name);
}

}  // namespace

void decode_record(long index, DecodeKind kind, DecodeShift shift, const std::string* route_line) {
    CurrentRecord& r = current;
    if (route_line)
        decode_state.buffer = *route_line;
    else if (kind == DecodeKind::proximity)
        decode_state.buffer = stores.proximity(index);
    else if (kind == DecodeKind::first_route_point || kind == DecodeKind::route_point)
        decode_state.buffer.clear();
    else
        decode_state.buffer = stores.waypoint(index);
    take_extras(decode_state.buffer, r.extras);
    RecordFields fields(decode_state.buffer);

    const char* type = fields.next();
    r.record_type = type ? type[0] : 'W';
    if (!type || r.record_type == 'W' || r.record_type == 'T' || r.record_type == 'P') fields.integer(r.format_number);
    const char* ident = fields.next();
    r.ident = ident ? ident : " ";
    convert_from_utf8_in_place(r.ident, charsets.output);
    // Receivers take idents of upper-case letters, digits, blanks and
    // hyphens (accents transliterated before).
    if (charsets.output == TextCharset::receiver) r.ident = receiver_ident(r.ident);
    r.ident.resize(output_prefix_length(r.ident, 15));
    const char* comment = fields.next();
    r.comment = comment ? comment : " ";
    convert_from_utf8_in_place(r.comment, charsets.output);
    if (kind == DecodeKind::first_route_point) {
        fields.text(r.route_name);
        convert_from_utf8_in_place(r.route_name, charsets.output);
        if (charsets.output == TextCharset::receiver) upper_case_utf8(r.route_name);
    }
    const char* date = fields.next("!");
    r.date_text = date ? date : kDefaultRecordDate;

    fields.real(r.latitude);
    fields.real(r.longitude);
    set_hemispheres();
    shift_to_selected_datum(shift == DecodeShift::to_selected_datum);

    if (kind == DecodeKind::proximity) {
        fields.real(r.proximity_distance);
        fields.integer(r.prox_outline);
        fields.integer(r.prox_fill);
        fields.integer(r.prox_line_color);
        fields.integer(r.prox_line_width);
        fields.integer(r.prox_fill_color);
        fields.integer(r.prox_line_style);
    } else {
        fields.integer(r.sa_object);
        fields.integer(r.object_size);
        fields.integer(r.object_color);
        fields.integer(r.text_size);
        fields.integer(r.text_color);
        fields.integer(r.text_alignment);
    }
    fields.integer(r.symbol);
    fields.integer(r.display);
    fields.integer(r.sa_text_mask);
    if (kind != DecodeKind::proximity) {
        fields.byte(r.waypoint_class);
        fields.text(r.facility);
        fields.text(r.city);
        fields.text(r.state);
        fields.text(r.country_code);
        for (std::string* text : {&r.facility, &r.city, &r.state}) convert_from_utf8_in_place(*text, charsets.output);
    }
    if (kind == DecodeKind::first_route_point || kind == DecodeKind::route_point) {
        fields.integer(r.route_line_color);
        fields.integer(r.route_line_width);
        fields.integer(r.route_line_style);
    }
    const char* sa6 = fields.next();
    r.sa6_value = sa6 ? static_cast<int32_t>(leading_long(sa6)) : 0;
    const char* color = fields.next();
    r.color = color ? static_cast<uint8_t>(leading_long(color)) : 0;

    r.spw_flag = r.ident.compare(0, 3, "SPW") == 0 ? 1 : 0;
    if (r.spw_flag) {
        const char* spw = fields.next();
        r.spw_ident = spw ? spw : r.comment;
        if (spw) convert_from_utf8_in_place(r.spw_ident, charsets.output);
        // A first route point stores these too; without them its c2 and c3
        // lines would show the details of the record decoded before it.
        if (kind == DecodeKind::route_point || kind == DecodeKind::first_route_point) {
            fields.text(r.spw_link);
            fields.byte(r.waypoint_class);
            for (uint8_t& b : r.subclass) fields.byte(b);
        }
    }
    if (kind != DecodeKind::proximity)
        decode_altitude(fields);
    else
        clear_altitude();
    set_hemispheres();
}

void decode_track_point(long long index, bool shift) {
    CurrentRecord& r = current;
    if (r.date_text.empty()) r.date_text = now_date_text();

    if (!stores.tracks_in_file()) {
        decode_state.buffer = stores.tracks[static_cast<std::size_t>(index - 1)];
    } else {
        // The temp file is read in order; index is not used. At its end the
        // previous line is decoded again rather than nothing.
        std::string_view line;
        if (decode_state.temp_file_lines.read(stores.track_temp_file, line)) decode_state.last_track_line.assign(line);
        decode_state.buffer = decode_state.last_track_line;
    }
    decode_state.track_record_letter = decode_state.buffer.empty() ? '\0' : decode_state.buffer[0];
    take_extras(decode_state.buffer, r.extras);

    RecordFields fields(decode_state.buffer);
    const char* type = fields.next();
    if (!type) {
        r.record_type = 'T';
        r.segment_start = false;
    } else if (type[0] == 'N') {
        r.record_type = 'T';
        r.segment_start = true;
    } else {
        r.record_type = type[0];
        r.segment_start = false;
    }
    fields.next("!");  // format number, ident and comment of a track point are not decoded
    fields.real(r.latitude);
    fields.real(r.longitude);
    use_exact_position(r.extras, r.latitude, r.longitude);
    set_hemispheres();
    shift_to_selected_datum(shift);
    fields.integer(r.track_line_color);
    fields.integer(r.track_line_width);
    fields.integer(r.track_line_style);
    if (const char* date = fields.next()) {
        r.date_text = date;
        parse_date_text(r.date_text);
    }
    decode_altitude(fields);
    if (settings.zero_time) {
        r.date_text = kGarminEpochText;
        parse_date_text(r.date_text);
    }
}

char track_record_letter() { return decode_state.track_record_letter; }

void count_route_points() {
    stores.route_points_total = 0;
    stores.multi_point_routes = 0;
    stores.route_zero_points = 0;
    for (const StoredRoute& route : stores.routes) {
        const long count = route.point_count();
        stores.route_points_total += count;
        if (route.number == 0) stores.route_zero_points = count;
        if (route.number > 0 && count > 1) ++stores.multi_point_routes;
    }
}

void count_track_segments() {
    auto& lengths = stores.segment_lengths;
    if (lengths.empty()) lengths.assign(20000, -1);
    stores.segment_count = 0;
    std::size_t j = 0;
    // Entry 0 holds the points before the first segment start; like the
    // receivers' tables it is never reset between outputs.
    auto count_point = [&](char first) {
        if (first == 'N') {
            ++j;
            if (j >= lengths.size()) lengths.resize(lengths.size() * 2, -1);
            lengths[j] = 1;
            ++stores.segment_count;
        } else {
            ++lengths[j];
        }
    };
    if (!stores.tracks_in_file()) {
        for (const std::string& record : stores.tracks) count_point(record.empty() ? '\0' : record[0]);
        return;
    }
    if (!stores.track_temp_file) return;
    // The temp file's segments were counted as it was written.
    lengths[0] += stores.temp_file_leading_points;
    for (long long length : stores.temp_file_segments) {
        count_point('N');
        lengths[j] = length;
    }
    std::rewind(stores.track_temp_file);
}

// The line buffer keeps its storage: it holds no line between reads.
void reset_decode_state() {
    decode_state.buffer.clear();
    decode_state.last_track_line.clear();
    decode_state.track_record_letter = 0;
}

namespace {
const RunResetStep reset_at_start{&reset_decode_state};
}  // namespace

void decode_icon(long index, bool shift) {
    CurrentRecord& r = current;
    std::string record = stores.icon(index);
    r.record_type = record.empty() ? 'I' : record[0];
    FieldSplitter split(record.data());
    split.next(";");
    const char* format = split.next(";");
    r.format_number = static_cast<int16_t>((format ? leading_long(format) : 0) + 20000);
    split.next("!");
    if (const char* f = split.next(";")) r.latitude = leading_double(f);
    if (const char* f = split.next(";")) r.longitude = leading_double(f);
    set_hemispheres();
    if (const char* f = split.next(";")) r.symbol = static_cast<int16_t>(leading_long(f));
    if (const char* f = split.next(";")) r.object_color = static_cast<int16_t>(leading_long(f));
    if (shift) shift_position(datum_pair.selected.name);
}

std::string decoded_extra_text(const std::string& text) {
    std::string out = text;
    convert_from_utf8_in_place(out, charsets.output);
    return out;
}

std::string decoded_full_name() {
    const CurrentRecord& r = current;
    std::string name = r.extras.name.empty() ? r.ident : decoded_extra_text(r.extras.name);
    trim_blanks(name);
    return name;
}

std::string decoded_full_comment() {
    const CurrentRecord& r = current;
    if (r.extras.comment_copied) return {};
    std::string comment = r.extras.comment.empty() ? r.comment : decoded_extra_text(r.extras.comment);
    trim_blanks(comment);
    return comment;
}

}  // namespace tesk
