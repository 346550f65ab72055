#include "store/stores.h"

#include <stdio_ext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <charconv>

#include "base/files.h"
#include "base/run_steps.h"
#include "base/messages.h"
#include "base/run_state.h"
#include "base/text_helpers.h"
#include "store/record.h"
#include "store/record_layout.h"

namespace tesk {

namespace {
constinit Stores* run_stores = nullptr;
}  // namespace

Stores* register_run_stores(Stores* stores) {
    Stores* const before = run_stores;
    run_stores = stores;
    return before;
}

namespace {

// The numbers of the whole table, each with its ';', and the ';' of its
// empty texts fit in this room: a run of them never outgrows it, whichever
// layout it belongs to.
constexpr std::size_t kLongestNumber = 21;  // "-9223372036854775808;"
constexpr std::size_t kNumberRoom = [] {
    std::size_t numbers = 0;
    for (const StoredField& f : stored_layout::kStoredFields) {
        if (f.type == StoredType::subclass)
            numbers += std::tuple_size_v<std::array<uint8_t, 13>>;
        else if (f.type != StoredType::text && f.type != StoredType::real)
            ++numbers;
    }
    // An empty text is only its ';'.
    return numbers * kLongestNumber + std::size(stored_layout::kStoredFields);
}();

// A number and its ';' at p; the end of what was written.
inline char* put_number(char* p, long long value) {
    if (value >= 0 && value < 10) {
        *p++ = static_cast<char>('0' + value);
    } else {
        p = std::to_chars(p, p + kLongestNumber, value).ptr;
    }
    *p++ = ';';
    return p;
}

// Builds an encoded record field by field; numbers print as "%d" and reals as
// "%lf" (six decimals) would print them.
class RecordText {
public:
    explicit RecordText(const CurrentRecord& record) : current(record) {
        out_.reserve(160);  // one allocation for an ordinary record
    }
    // Builds into storage of the caller's that is reused record after record.
    RecordText(const CurrentRecord& record, std::string&& storage) : current(record), out_(std::move(storage)) {
        out_.clear();
    }
    RecordText& text(std::string_view piece) {
        out_.append(piece);
        return *this;
    }
    RecordText& field(std::string_view piece) { return text(piece).text(";"); }
    RecordText& number(long long value) {
        append_int(out_, value);
        out_ += ';';
        return *this;
    }
    RecordText& last_number(long long value) {
        append_int(out_, value);
        return *this;
    }
    // A known altitude is the record's last field, marked with '@' so that it
    // can never be taken for one of the fields before it.
    RecordText& altitude() {
        if (current.altitude_known) {
            out_ += '@';
            append_altitude(out_, current.altitude);
            out_ += ';';
        }
        return *this;
    }
    // What the record holds beyond its fixed fields, after everything else.
    RecordText& extras() {
        append_extras(out_, current.extras);
        return *this;
    }
    RecordText& real(double value) {
        append_fixed(out_, value, 6);
        out_ += ';';
        return *this;
    }
    // The fixed fields of the layout a record of kind `in` has.
    RecordText& fixed_fields(uint8_t in) {
        switch (in) {
            case kInWaypoint: return fixed_fields_of<kInWaypoint>();
            case kInRoutePoint: return fixed_fields_of<kInRoutePoint>();
            case kInProximity: return fixed_fields_of<kInProximity>();
            case kInTrackPoint: return fixed_fields_of<kInTrackPoint>();
            default: return *this;
        }
    }
    // The same for one kind, the walk made for its layout. Runs of numbers
    // are written into a buffer of their own and appended at once.
    template <uint8_t In>
    RecordText& fixed_fields_of() {
        const CurrentRecord& r = current;
        char numbers[kNumberRoom];
        char* p = numbers;
        for_each_stored_field<In>([&](auto index) __attribute__((always_inline)) {
            constexpr StoredField f = stored_layout::kStoredFields[decltype(index)::value];
            if constexpr ((f.rules & kOnlySpw) != 0) {
                if (!r.spw_flag) return;
            }
            if constexpr (f.type == StoredType::small) {
                p = put_number(p, r.*f.small);
            } else if constexpr (f.type == StoredType::byte) {
                p = put_number(p, r.*f.byte);
            } else if constexpr (f.type == StoredType::whole) {
                p = put_number(p, r.*f.whole);
            } else if constexpr (f.type == StoredType::real) {
                out_.append(numbers, static_cast<std::size_t>(p - numbers));
                p = numbers;
                real(static_cast<double>(r.*f.real));
            } else if constexpr (f.type == StoredType::text) {
                // An empty text (most are) is only its ';'.
                if ((r.*f.text).empty()) {
                    *p++ = ';';
                    return;
                }
                out_.append(numbers, static_cast<std::size_t>(p - numbers));
                p = numbers;
                field(r.*f.text);
            } else {
                for (uint8_t b : r.*f.subclass) p = put_number(p, b);
            }
        });
        out_.append(numbers, static_cast<std::size_t>(p - numbers));
        return *this;
    }
    std::string take() { return std::move(out_); }

private:
    const CurrentRecord& current;  // the record whose fields are encoded
    std::string out_;
};

// The record name, date and position that begin a waypoint, route point or
// proximity record.
RecordText listed_point_start(CurrentRecord& current, const std::string& name) {
    const CurrentRecord& r = current;
    RecordText t(current);
    t.field(name).text(r.date_text).text("!").real(r.latitude).real(r.longitude);
    return t;
}

// What a user can do when a limit stops the run, printed after its message.
constexpr const char* kTrackLimitHint =
    "Without -f (or with -f 0) any number of track points is stored (in a temporary file)\n";
constexpr const char* kWaypointLimitHint =
    "At most 65500 waypoints fit in one run: split the input and convert the parts in separate runs\n";
constexpr const char* kRoutePointLimitHint =
    "A route of a native text file holds at most 99 points: split it into shorter routes\n";

// Overflow is always fatal, whatever the caller's setting.
void check_capacity(long long count_after_push, long long capacity, int message, const char* hint = nullptr) {
    if (count_after_push > capacity) report_limit(message, hint);
}

// Routes are numbered from 0: a number below it cannot be stored, and gets
// the report of a route number beyond the native text format's.
void check_route_number(int route) {
    if (route < 0) report_fatal_error(43);
}

// The point index the next push_route gives the current record.
int next_route_point_index(Stores& stores) {
    // A point index below 0 can only come from a reader's mistake; it starts
    // the route.
    const int last_index = stores.route_point_index < 0 ? 0 : stores.route_point_index;
    return stores.route_number == stores.previous_route_number ? last_index + 1 : 1;
}

}  // namespace

std::string encode_waypoint(CurrentRecord& current) {
    return listed_point_start(current, current.record_name).fixed_fields(kInWaypoint).altitude().extras().take();
}

std::string encode_route_point(CurrentRecord& current) {
    return listed_point_start(current, current.record_name).fixed_fields(kInRoutePoint).altitude().extras().take();
}

namespace {

RecordText track_point_text(CurrentRecord& current, RecordText t) {
    const CurrentRecord& r = current;
    t.text(r.record_name).text("!").real(r.latitude).real(r.longitude);
    t.fixed_fields(kInTrackPoint).altitude().extras();
    return t;
}

}  // namespace

std::string encode_track_point(CurrentRecord& current) { return track_point_text(current, RecordText(current)).take(); }

std::string encode_proximity(CurrentRecord& current) {
    return listed_point_start(current, current.record_name).fixed_fields(kInProximity).take();
}

std::string encode_icon(CurrentRecord& current) {
    const CurrentRecord& r = current;
    RecordText t(current);
    // The icon record alone has no ';' after its last field.
    t.text(r.record_name).text("!").real(r.latitude).real(r.longitude).number(r.symbol).last_number(r.object_color);
    return t.take();
}

void push_waypoint(CurrentRecord& current, Stores& stores) {
    apply_hemispheres(current);
    append_waypoint_record(stores, encode_waypoint(current));
    current.extras.clear();
}

void append_waypoint_record(Stores& stores, std::string text) {
    check_capacity(stores.waypoint_count() + 1, kWaypointCapacity, 41, kWaypointLimitHint);
    if (stores.waypoints.empty()) stores.waypoints.reserve(1024);
    stores.waypoints.push_back(std::move(text));
}

int first_free_route_number(Stores& stores) {
    const int highest = stores.routes.highest_number();
    return highest < 1 ? 1 : highest + 1;
}

void push_route(CurrentRecord& current, Stores& stores) {
    const int index = next_route_point_index(stores);
    stores.route_point_index = index;
    stores.previous_route_number = stores.route_number;

    check_route_number(stores.route_number);
    if (index == 1) {
        stores.routes.keep_first_points(stores.route_number, 1);
        current.record_name += ';';
        current.record_name += current.route_name;
    }
    store_route_record(stores, stores.route_number, index, encode_route_point(current));
    current.extras.clear();
}

void check_native_route_point(Stores& stores) {
    if (stores.route_number < 0 || stores.route_number > kRouteNumbers - 1) report_fatal_error(43);
    check_capacity(next_route_point_index(stores), kRoutePointSlots, 44, kRoutePointLimitHint);
}

void check_waypoint_room(long long count) { check_capacity(count, kWaypointCapacity, 41, kWaypointLimitHint); }

void store_route_record(Stores& stores, int route, int index, std::string text) {
    check_route_number(route);
    stores.routes.set_point(route, index, std::move(text));
    ++stores.route_point_total;
}

void push_proximity(CurrentRecord& current, Stores& stores) {
    std::string text = encode_proximity(current);
    check_capacity(stores.proximity_count() + 1, kProximityCapacity, 40);
    stores.proximities.push_back(std::move(text));
}

namespace {

constexpr char kTextTag = 'X';
constexpr char kCompactTag = 'C';

// Every record of the temp file counts as a point, a segment start ('N'
// first) beginning a segment.
void count_temp_record(Stores& stores, char first) {
    ++stores.track_count;
    if (first == 'N')
        stores.temp_file_segments.push_back(1);
    else if (stores.temp_file_segments.empty())
        ++stores.temp_file_leading_points;
    else
        ++stores.temp_file_segments.back();
}

// payload holds kRecordHead bytes of room before the record's bytes: the tag
// and the length go there.
constexpr std::size_t kRecordHead = 1 + sizeof(uint32_t);

// The records held back are handed to the file in blocks of about this size.
constexpr std::size_t kPendingBlock = std::size_t{1} << 16;

// The record of size bytes (its head included) written at the end of
// stores.temp_file_pending: its head is filled in, it is kept, and a full
// block goes to the file (without a file, it is dropped).
void end_pending_record(Stores& stores, char tag, std::size_t size) {
    PendingBytes& pending = stores.temp_file_pending;
    if (!stores.track_temp_file) return;
    char* const record = pending.end();
    const uint32_t length = static_cast<uint32_t>(size - kRecordHead);
    record[0] = tag;
    std::memcpy(record + 1, &length, sizeof length);
    pending.add(size);
    if (pending.size() >= kPendingBlock) flush_track_temp_file(stores);
}

void write_temp_payload(Stores& stores, char tag, std::string& payload) {
    std::memcpy(stores.temp_file_pending.room(payload.size()), payload.data(), payload.size());
    end_pending_record(stores, tag, payload.size());
}

// The bytes that make a stored text read otherwise: 1 anywhere, 2 in a field.
constexpr std::array<uint8_t, 256> kBreakingBytes = [] {
    std::array<uint8_t, 256> bytes{};
    for (const char c : {'!', '\n', '\r', '\0', kExtrasMark}) bytes[static_cast<unsigned char>(c)] = 1;
    bytes[';'] = 2;
    return bytes;
}();

// Whether a text holds a byte that would make its stored text read
// otherwise: '!', a line break, a NUL, the extras mark and, in a field, ';'.
// Every point's date passes here: eight bytes at a time are tested at once
// for a byte below a blank, a '!' or a ';' (the last eight bytes of a text
// over the word before them where its length is no multiple of eight), and
// only a word holding one is looked at byte by byte.
bool breaks_record(std::string_view text, bool in_field) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    // Whether a byte of word is below n (n at most 0x80): exact for the
    // word as a whole.
    auto below = [](uint64_t word, uint64_t n) { return (word - kOnes * n) & ~word & kHighs; };
    auto suspect = [&below](uint64_t word) {
        return (below(word, 0x20) | below(word ^ (kOnes * '!'), 1) | below(word ^ (kOnes * ';'), 1)) != 0;
    };
    const unsigned wanted = in_field ? 3u : 1u;
    auto breaks = [wanted](const char* p, std::size_t n) {
        unsigned found = 0;
        for (std::size_t i = 0; i < n; ++i) found |= kBreakingBytes[static_cast<unsigned char>(p[i])];
        return (found & wanted) != 0;
    };
    const char* const p = text.data();
    const std::size_t n = text.size();
    if (n < 8) return breaks(p, n);
    auto word_at = [p](std::size_t at) {
        uint64_t word;
        std::memcpy(&word, p + at, sizeof word);
        return word;
    };
    for (std::size_t at = 0; at + 8 <= n; at += 8)
        if (suspect(word_at(at)) && breaks(p + at, 8)) return true;
    return n % 8 != 0 && suspect(word_at(n - 8)) && breaks(p + n - 8, 8);
}

// Degrees as the digits of their stored text: false for what the compact
// form does not hold (beyond 10^9, not finite).
template <int Decimals>
bool stored_digits(double value, uint64_t& digits, bool& negative) {
    if (!(std::fabs(value) < 1e9)) return false;
    negative = std::signbit(value);
    digits = rounded_scaled_of<Decimals>(std::fabs(value));
    return true;
}

// The current record, with extras as its extras, as a compact temp file
// record, when every text of it reads back from the compact form as from
// its stored text; false otherwise (the caller stores the text).
bool write_compact_track_point(const CurrentRecord& current, const RecordExtras& extras, Stores& stores) {
    const CurrentRecord& r = current;
    const std::string& name = r.record_name;
    // The record name's first field is the letter the record is read by; a
    // ';' in the date, a '!', a line break, a NUL or the extras mark in either
    // would make the stored text read otherwise.
    // The readers' names of a track point ("T;0;;", "N;0;;") need no look.
    const bool reader_name = name.size() == 5 && (name[0] == 'T' || name[0] == 'N') && name.compare(1, 4, ";0;;") == 0;
    if (!reader_name && (name.empty() || name[0] == ';' || name.find(';') == std::string::npos ||
                         breaks_record(name, false)))
        return false;
    if (breaks_record(r.date_text, true)) return false;
    CompactTrackPoint point;
    bool negative = false;
    if (!stored_digits<6>(r.latitude, point.latitude_digits, negative)) return false;
    if (negative) point.flags |= kCompactLatitudeNegative;
    if (!stored_digits<6>(r.longitude, point.longitude_digits, negative)) return false;
    if (negative) point.flags |= kCompactLongitudeNegative;
    if (r.altitude_known) {
        uint64_t millimetres = 0;
        if (!stored_digits<3>(r.altitude, millimetres, negative)) return false;
        // What its text ("-12.5", never "-0") reads back as.
        point.altitude = static_cast<double>(millimetres) / 1000.0;
        if (negative && millimetres != 0) point.altitude = -point.altitude;
        point.flags |= kCompactAltitudeKnown;
    }
    point.line_color = r.track_line_color;
    point.line_width = r.track_line_width;
    point.line_style = r.track_line_style;

    // Built where it is held back for the file.
    const std::size_t room =
        kRecordHead + sizeof point + name.size() + r.date_text.size() + packed_extras_room(extras);
    char* const record = stores.temp_file_pending.room(room);
    char* const texts = record + kRecordHead + sizeof point;
    char* const packed = copy_text_into(copy_text_into(texts, name), r.date_text);
    char* const end = pack_extras_into(packed, extras);
    point.name_length = static_cast<uint32_t>(name.size());
    point.date_length = static_cast<uint32_t>(r.date_text.size());
    point.extras_length = static_cast<uint32_t>(end - packed);
    std::memcpy(record + kRecordHead, &point, sizeof point);
    count_temp_record(stores, name[0]);
    end_pending_record(stores, kCompactTag, static_cast<std::size_t>(end - record));
    return true;
}

}  // namespace

void push_track(CurrentRecord& current, Stores& stores) {
    if (stores.tracks_in_file()) {
        // Every point of a long track passes here: its record is built in
        // one buffer kept from point to point.
        if (!write_compact_track_point(current, current.extras, stores)) {
            std::string& text = stores.temp_file_line;
            text = track_point_text(current, RecordText(current, std::move(text))).take();
            write_track_temp_record(stores, text);
        }
        current.extras.clear();
        return;
    }
    append_track_record(stores, encode_track_point(current));
    current.extras.clear();
}

void push_track(CurrentRecord& current, Stores& stores, const RecordExtras& extras) {
    // The compact form packs them from where they are.
    if (stores.tracks_in_file() && write_compact_track_point(current, extras, stores)) {
        current.extras.clear();
        return;
    }
    assign_extras(current.extras, extras);
    push_track(current, stores);
}

void write_track_temp_record(Stores& stores, std::string& text) {
    count_temp_record(stores, text[0]);
    // A text record is read as the lines of text and a line end.
    text.insert(0, kRecordHead, '\0');
    text += '\n';
    write_temp_payload(stores, kTextTag, text);
}

void TrackTempRecord::append_text(std::string& out) const {
    if (!compact) {
        out.append(text);
        return;
    }
    out.append(name);
    out += '!';
    append_fixed_digits(out, point.flags & kCompactLatitudeNegative, point.latitude_digits, 6);
    out += ';';
    append_fixed_digits(out, point.flags & kCompactLongitudeNegative, point.longitude_digits, 6);
    out += ';';
    for (int16_t n : {point.line_color, point.line_width, point.line_style}) {
        append_int(out, n);
        out += ';';
    }
    out.append(date);
    out += ';';
    if (point.flags & kCompactAltitudeKnown) {
        out += '@';
        append_altitude(out, point.altitude);
        out += ';';
    }
    if (extras.empty()) return;
    RecordExtras unpacked;
    read_packed_extras(extras, unpacked);
    append_extras(out, unpacked);
}

bool TrackTempReader::have(std::FILE* file, std::size_t count) {
    if (end_ - at_ >= count) return true;
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    const std::size_t size = std::max(kBlock, count);
    if (at_ > 0) {
        // The bytes left go to the front of the other block: the record
        // given last stays where it is.
        const std::size_t left = end_ - at_;
        if (spare_.size() < size) spare_.resize(size);
        if (left > 0) std::memcpy(spare_.data(), block_.data() + at_, left);
        block_.swap(spare_);
        at_ = 0;
        end_ = left;
    }
    // No record given lies in the block now: it may grow.
    if (block_.size() < size) block_.resize(size);
    end_ += std::fread(block_.data() + end_, 1, block_.size() - end_, file);
    return end_ >= count;
}

bool TrackTempReader::next(std::FILE* file, TrackTempRecord& record) {
    if (pending_.empty()) {
        if (!file) return false;
        uint32_t length = 0;
        // Mostly the block holds the whole record: no call to fill it.
        if (end_ - at_ < kRecordHead && !have(file, kRecordHead)) return false;
        std::memcpy(&length, block_.data() + at_ + 1, sizeof length);
        if (end_ - at_ < kRecordHead + std::size_t{length} && !have(file, kRecordHead + std::size_t{length}))
            return false;
        const char tag = block_[at_];
        const std::string_view payload(block_.data() + at_ + kRecordHead, length);
        at_ += kRecordHead + std::size_t{length};
        if (tag == kCompactTag && length >= sizeof(CompactTrackPoint)) {
            record.compact = true;
            std::memcpy(&record.point, payload.data(), sizeof record.point);
            const std::string_view texts = payload.substr(sizeof record.point);
            const CompactTrackPoint& p = record.point;
            if (texts.size() != std::size_t{p.name_length} + p.date_length + p.extras_length) return false;
            record.name = texts.substr(0, p.name_length);
            record.date = texts.substr(p.name_length, p.date_length);
            record.extras = texts.substr(p.name_length + p.date_length);
            record.text = {};
            return true;
        }
        pending_ = payload;
    }
    // The next line of a text record, without its line end.
    const std::size_t end = pending_.find('\n');
    std::string_view line = pending_.substr(0, end);
    pending_ = end == std::string_view::npos ? std::string_view() : pending_.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    record = TrackTempRecord{};
    record.text = line;
    return true;
}

namespace {

// A track longer than the memory holds goes on in the temp file: the points
// held so far are written there first, in order, and their memory is freed.
bool move_tracks_to_temp_file(Stores& stores) {
    if (!open_track_temp_file(stores)) {
        std::fputs("Cannot open track temp file, reverting to internal\n", stdout);
        return false;
    }
    std::vector<std::string> held = std::move(stores.tracks);
    stores.tracks = {};
    stores.track_limit = 0;
    stores.track_count = 0;
    stores.temp_file_leading_points = 0;
    stores.temp_file_segments.clear();
    for (std::string& text : held) {
        write_track_temp_record(stores, text);
        std::string().swap(text);
    }
    return true;
}

}  // namespace

void append_track_record(Stores& stores, std::string text) {
    if (stores.tracks_in_file()) {
        write_track_temp_record(stores, text);
        return;
    }
    if (stores.track_count + 1 > stores.track_limit && !stores.track_limit_fixed && move_tracks_to_temp_file(stores)) {
        write_track_temp_record(stores, text);
        return;
    }
    check_capacity(stores.track_count + 1, stores.track_limit, 42, kTrackLimitHint);
    stores.tracks.push_back(std::move(text));
    ++stores.track_count;
}

void push_icon(CurrentRecord& current, Stores& stores) {
    std::string text = encode_icon(current);
    check_capacity(stores.icon_count() + 1, stores.icon_limit, 42);
    stores.icons.push_back(std::move(text));
}

bool open_track_temp_file(Stores& stores) {
    release_track_temp_file(stores);
    // Private to the run: a unique name in the temporary directory, removed
    // as soon as it is open, so that two runs never share it and no way out
    // of a run leaves it behind.
    std::FILE* file = open_private_temp_file("tesk-track");
    if (!file) return false;
    // Every track point passes through this file twice, written and read in
    // blocks of 64 KiB of the program's own: a buffer of the stream would
    // only copy them once more.
    std::setvbuf(file, nullptr, _IONBF, 0);
    // One thread uses it: every read and write can skip the stream's lock.
    __fsetlocking(file, FSETLOCKING_BYCALLER);
    stores.track_temp_file = file;
    return true;
}

void PendingBytes::grow(std::size_t n) {
    const std::size_t capacity = std::max({size_ + n, 2 * capacity_, std::size_t{1} << 17});
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

void flush_track_temp_file(Stores& stores) {
    PendingBytes& pending = stores.temp_file_pending;
    if (stores.track_temp_file && !pending.empty())
        std::fwrite(pending.data(), 1, pending.size(), stores.track_temp_file);
    pending.clear();
}

bool rewind_track_temp_file(Stores& stores) {
    if (!stores.track_temp_file) return false;
    flush_track_temp_file(stores);
    if (std::fflush(stores.track_temp_file) != 0) return false;
    std::rewind(stores.track_temp_file);
    stores.temp_file_reader.reset();
    return !std::ferror(stores.track_temp_file);
}

void release_track_temp_file(Stores& stores) {
    stores.temp_file_pending.clear();
    if (stores.track_temp_file) {
        close_stream(stores.track_temp_file);
        stores.track_temp_file = nullptr;
    }
}

void release_track_temp_file() {
    if (run_stores) release_track_temp_file(*run_stores);
}

namespace {
const RunEndStep release_temp_file_at_end{&release_track_temp_file};
}  // namespace

void reset_stores() {
    if (!run_stores) return;
    release_track_temp_file(*run_stores);
    *run_stores = Stores{};  // segment_lengths is sized by its first use
}

namespace {
const RunResetStep reset_at_start{&reset_stores};
}  // namespace

void push_route_and_waypoint(CurrentRecord& current, Stores& stores) {
    CurrentRecord& r = current;
    const std::string name = r.record_name;
    RecordExtras point_extras = r.extras;
    point_extras.group_name.clear();
    point_extras.group_description.clear();
    point_extras.group_type.clear();
    push_route(current, stores);
    r.record_name = name;  // push_route appended the route name to a first point
    r.extras = std::move(point_extras);
    push_waypoint(current, stores);
}

}  // namespace tesk
