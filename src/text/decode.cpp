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
#include "store/record_layout.h"
#include "store/stores.h"

namespace tesk {

namespace {

struct DecodeState {
    std::string buffer;          // working copy of the record being decoded
    TrackTempRecord last_temp_record;  // kept when the temp file has nothing more to give
    char track_record_letter = 0;
    bool track_point_date_read = false;
};

DecodeState decode_state;

// Field readers over one record: a field that is missing (after the last ';')
// leaves its target as it was; an empty field reads as 0 or "".
// Cuts a record in place, as the field splitter does (each delimiter found
// becomes a terminator, a NUL byte ends the record), and keeps the length of
// the field it gave, so that numbers are read without measuring it again.
class RecordFields {
public:
    explicit RecordFields(std::string& text) : position_(text.data()) {}
    const char* next(char delimiter = ';') {
        if (*position_ == '\0') return nullptr;
        char* const field = position_;
        char* end = field;
        // Most fields are a few bytes; the rest of a long one (a comment, a
        // date) is left to the library's search.
        for (int left = 8; *end != '\0' && *end != delimiter; ++end) {
            if (--left == 0) {
                const char stops[] = {delimiter, '\0'};
                end += std::strcspn(end, stops);
                break;
            }
        }
        length_ = static_cast<std::size_t>(end - field);
        if (*end != '\0') {
            *end = '\0';
            position_ = end + 1;
        } else {
            position_ = end;
        }
        return field;
    }
    void integer(int16_t& target) {
        if (const char* f = next()) target = static_cast<int16_t>(number(f));
    }
    void byte(uint8_t& target) {
        if (const char* f = next()) target = static_cast<uint8_t>(number(f));
    }
    // The number of field f (the one next() gave last): most are one digit.
    long number(const char* f) const {
        if (length_ == 1 && f[0] >= '0' && f[0] <= '9') return f[0] - '0';
        return leading_long({f, length_});
    }
    void real(double& target) {
        if (const char* f = next()) target = leading_double({f, length_});
    }
    void real(float& target) {
        if (const char* f = next()) target = static_cast<float>(leading_double({f, length_}));
    }
    void text(std::string& target) {
        if (const char* f = next()) target.assign(f, length_);
    }
    // The length of the field next() gave last.
    std::size_t length() const { return length_; }

private:
    char* position_;
    std::size_t length_ = 0;
};

// The altitude field that ends a record when its altitude is known; a record
// without one has no altitude.
void decode_altitude(CurrentRecord& current, RecordFields& fields) {
    const char* f = fields.next();
    if (f && f[0] == '@')
        set_altitude(current, leading_double({f + 1, fields.length() - 1}));
    else
        clear_altitude(current);
}

// The fixed fields of the layout a record of kind In has, as the push
// operations stored them: the walk made for that layout.
template <uint8_t In>
void decode_fixed_fields_of(CurrentRecord& current, RecordFields& fields) {
    CurrentRecord& r = current;
    for_each_stored_field<In>([&](auto index) __attribute__((always_inline)) {
        constexpr StoredField f = stored_layout::kStoredFields[decltype(index)::value];
        if constexpr ((f.rules & kOnlySpw) != 0) {
            if (!r.spw_flag) return;
        }
        if constexpr (f.type == StoredType::small) {
            fields.integer(r.*f.small);
        } else if constexpr (f.type == StoredType::byte || f.type == StoredType::whole) {
            // A missing field keeps the value, unless the layout says it reads as 0.
            const char* field = fields.next();
            if (!field && !(f.rules & kZeroWhenMissing)) return;
            const long value = field ? fields.number(field) : 0;
            if constexpr (f.type == StoredType::byte)
                r.*f.byte = static_cast<uint8_t>(value);
            else
                r.*f.whole = static_cast<int32_t>(value);
        } else if constexpr (f.type == StoredType::real) {
            fields.real(r.*f.real);
        } else if constexpr (f.type == StoredType::text) {
            const char* field = fields.next();
            std::string& target = r.*f.text;
            if (!field) {
                if constexpr ((f.rules & kCommentWhenMissing) != 0) target = r.comment;
                return;
            }
            target.assign(field, fields.length());
            if constexpr ((f.rules & kOutputCharset) != 0) convert_from_utf8_in_place(target, charsets.output);
            if constexpr ((f.rules & kDateText) != 0) parse_date_text(current, target);
        } else {
            for (uint8_t& b : r.*f.subclass) fields.byte(b);
        }
    });
}

void decode_fixed_fields(CurrentRecord& current, RecordFields& fields, uint8_t in) {
    switch (in) {
        case kInWaypoint: return decode_fixed_fields_of<kInWaypoint>(current, fields);
        case kInRoutePoint: return decode_fixed_fields_of<kInRoutePoint>(current, fields);
        case kInProximity: return decode_fixed_fields_of<kInProximity>(current, fields);
        case kInTrackPoint: return decode_fixed_fields_of<kInTrackPoint>(current, fields);
        default: return;
    }
}

void shift_to_selected_datum(CurrentRecord& current, bool shift) {
    if (shift) shift_position(current, datum_pair.selected.name);
}

}  // namespace

void decode_record(CurrentRecord& current, Stores& stores, long index, DecodeKind kind, DecodeShift shift,
                   const std::string* route_line) {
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
    r.ident.assign(ident ? std::string_view(ident, fields.length()) : std::string_view(" "));
    convert_from_utf8_in_place(r.ident, charsets.output);
    // Receivers take idents of upper-case letters, digits, blanks and
    // hyphens (accents transliterated before).
    if (charsets.output == TextCharset::receiver) r.ident = receiver_ident(r.ident);
    r.ident.resize(output_prefix_length(r.ident, 15));
    const char* comment = fields.next();
    r.comment.assign(comment ? std::string_view(comment, fields.length()) : std::string_view(" "));
    convert_from_utf8_in_place(r.comment, charsets.output);
    if (kind == DecodeKind::first_route_point) {
        fields.text(r.route_name);
        convert_from_utf8_in_place(r.route_name, charsets.output);
        if (charsets.output == TextCharset::receiver) upper_case_utf8(r.route_name);
    }
    const char* date = fields.next('!');
    r.date_text.assign(date ? std::string_view(date, fields.length()) : std::string_view(kDefaultRecordDate));

    fields.real(r.latitude);
    fields.real(r.longitude);
    set_hemispheres(current);
    shift_to_selected_datum(current, shift == DecodeShift::to_selected_datum);

    r.spw_flag = r.ident.compare(0, 3, "SPW") == 0 ? 1 : 0;
    // A first route point stores the SPW details too; without them its c2 and
    // c3 lines would show the details of the record decoded before it.
    decode_fixed_fields(current, fields, kind == DecodeKind::proximity ? kInProximity
                                : kind == DecodeKind::waypoint ? kInWaypoint
                                                               : kInRoutePoint);
    // A proximity holds no Street Atlas value or colour of its own.
    if (kind == DecodeKind::proximity) {
        r.sa6_value = 0;
        r.color = 0;
    }
    if (kind != DecodeKind::proximity)
        decode_altitude(current, fields);
    else
        clear_altitude(current);
    set_hemispheres(current);
}

namespace {

// A compact temp file record: the fields its stored text would give.
void decode_compact_track_point(CurrentRecord& current, const TrackTempRecord& record, bool shift) {
    CurrentRecord& r = current;
    const CompactTrackPoint& p = record.point;
    const char letter = record.name[0];
    decode_state.track_record_letter = letter;
    decode_state.track_point_date_read = true;
    read_packed_extras(record.extras, r.extras);
    r.record_type = letter == 'N' ? 'T' : letter;
    r.segment_start = letter == 'N';
    // As the texts of six decimals read back: the digits over 10^6.
    r.latitude = static_cast<double>(p.latitude_digits) / 1e6;
    if (p.flags & kCompactLatitudeNegative) r.latitude = -r.latitude;
    r.longitude = static_cast<double>(p.longitude_digits) / 1e6;
    if (p.flags & kCompactLongitudeNegative) r.longitude = -r.longitude;
    use_exact_position(r.extras, r.latitude, r.longitude);
    set_hemispheres(current);
    shift_to_selected_datum(current, shift);
    r.track_line_color = p.line_color;
    r.track_line_width = p.line_width;
    r.track_line_style = p.line_style;
    assign_text(r.date_text, record.date);
    parse_date_text(current, r.date_text);
    if (p.flags & kCompactAltitudeKnown)
        set_altitude(current, p.altitude);
    else
        clear_altitude(current);
    if (settings.zero_time) {
        r.date_text = kGarminEpochText;
        parse_date_text(current, r.date_text);
    }
}

}  // namespace

void decode_track_point(CurrentRecord& current, Stores& stores, long long index, bool shift) {
    CurrentRecord& r = current;
    if (r.date_text.empty()) r.date_text = now_date_text(current);

    if (!stores.tracks_in_file()) {
        decode_state.buffer = stores.tracks[static_cast<std::size_t>(index - 1)];
    } else {
        // The temp file is read in order; index is not used. At its end the
        // previous record is decoded again rather than nothing.
        TrackTempRecord& record = decode_state.last_temp_record;
        stores.temp_file_reader.next(stores.track_temp_file, record);
        if (record.compact) return decode_compact_track_point(current, record, shift);
        decode_state.buffer.assign(record.text);
    }
    decode_state.track_record_letter = decode_state.buffer.empty() ? '\0' : decode_state.buffer[0];
    // A record without a date field keeps the date text it had.
    decode_state.track_point_date_read = false;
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
    fields.next('!');  // format number, ident and comment of a track point are not decoded
    fields.real(r.latitude);
    fields.real(r.longitude);
    use_exact_position(r.extras, r.latitude, r.longitude);
    set_hemispheres(current);
    shift_to_selected_datum(current, shift);
    decode_fixed_fields(current, fields, kInTrackPoint);
    decode_altitude(current, fields);
    if (settings.zero_time) {
        r.date_text = kGarminEpochText;
        parse_date_text(current, r.date_text);
    }
}

char track_record_letter() { return decode_state.track_record_letter; }
bool track_point_date_read() { return decode_state.track_point_date_read; }

void count_route_points(Stores& stores) {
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

void count_track_segments(Stores& stores) {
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
    rewind_track_temp_file(stores);
}

// The line buffer keeps its storage: it holds no line between reads.
void reset_decode_state() {
    decode_state.buffer.clear();
    decode_state.last_temp_record = {};
    decode_state.track_record_letter = 0;
    decode_state.track_point_date_read = false;
}

namespace {
const RunResetStep reset_at_start{&reset_decode_state};
}  // namespace

void decode_icon(CurrentRecord& current, Stores& stores, long index, bool shift) {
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
    set_hemispheres(current);
    if (const char* f = split.next(";")) r.symbol = static_cast<int16_t>(leading_long(f));
    if (const char* f = split.next(";")) r.object_color = static_cast<int16_t>(leading_long(f));
    if (shift) shift_position(current, datum_pair.selected.name);
}

std::string decoded_extra_text(const std::string& text) {
    std::string out = text;
    convert_from_utf8_in_place(out, charsets.output);
    return out;
}

std::string decoded_full_name(CurrentRecord& current) {
    const CurrentRecord& r = current;
    std::string name = r.extras.name.empty() ? r.ident : decoded_extra_text(r.extras.name);
    trim_blanks(name);
    return name;
}

std::string decoded_full_comment(CurrentRecord& current) {
    const CurrentRecord& r = current;
    if (r.extras.comment_copied) return {};
    std::string comment = r.extras.comment.empty() ? r.comment : decoded_extra_text(r.extras.comment);
    trim_blanks(comment);
    return comment;
}

}  // namespace tesk
