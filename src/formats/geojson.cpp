#include "formats/geojson.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "base/io.h"
#include "base/run_state.h"
#include "base/skip_report.h"
#include "formats/point_records.h"
#include "formats/spill_queue.h"
#include "base/text_helpers.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "store/symbols.h"

namespace tesk {

namespace {

constexpr std::size_t kMaxText = 4096;  // longest property text kept
constexpr std::size_t kReadChunk = 1 << 18;
// Deeper nesting than any GeoJSON has (a MultiPolygon's positions are five
// levels below its feature) is taken as damage, not followed.
constexpr std::size_t kMaxDepth = 64;

// The characters a JSON number is written with.
bool is_number_char(char c) {
    return static_cast<unsigned>(c - '0') < 10 || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The input as RapidJSON reads it, in chunks. A NUL byte always follows
// the bytes of the chunk, so that a look at the next byte needs no test of
// the end. Lines are counted when asked for, by a search of what was taken
// since, so that a message can name the place of a fault. The characters of
// a number cut by the end of a chunk are carried to the front of the next,
// so that the text of a number is always in the buffer whole.
class ChunkSource {
public:
    explicit ChunkSource(std::FILE* file) : file_(file), buffer_(kReadChunk + 1, '\0') {}

    // The next chunk, once every byte before end has been taken: at and end
    // are set to its bytes.
    void fill(const char*& at, const char*& end) {
        count_lines(end);
        const char* carry = end;
        while (carry > buffer_.data() && is_number_char(carry[-1])) --carry;
        const std::size_t from = static_cast<std::size_t>(carry - buffer_.data());
        const std::size_t kept = static_cast<std::size_t>(end - carry);
        consumed_ += from;
        // Only a number longer than a chunk makes the buffer grow.
        if (buffer_.size() < kept + kReadChunk + 1) buffer_.resize(kept + kReadChunk + 1);
        std::memmove(buffer_.data(), buffer_.data() + from, kept);
        const std::size_t got = std::fread(buffer_.data() + kept, 1, kReadChunk, file_);
        if (got == 0 && std::ferror(file_)) read_failed_ = true;
        at = counted_ = buffer_.data() + kept;
        end = at + got;
        buffer_[kept + got] = '\0';
        ++fills_;
    }
    const char* start() const { return buffer_.data(); }
    std::size_t offset_of(const char* at) const { return consumed_ + static_cast<std::size_t>(at - buffer_.data()); }
    long line(const char* at) {
        count_lines(at);
        return line_;
    }
    long column_of(std::size_t offset, const char* at) {
        count_lines(at);
        return offset >= line_start_ ? static_cast<long>(offset - line_start_) + 1 : 1;
    }
    unsigned long fills() const { return fills_; }
    bool read_failed() const { return read_failed_; }

private:
    // Counts the line breaks taken since the last count, up to at.
    void count_lines(const char* at) {
        const char* p = counted_ ? counted_ : buffer_.data();
        if (at < p) return;  // counted further already
        while (const void* found = std::memchr(p, '\n', static_cast<std::size_t>(at - p))) {
            p = static_cast<const char*>(found) + 1;
            ++line_;
            line_start_ = consumed_ + static_cast<std::size_t>(p - buffer_.data());
        }
        counted_ = at;
    }

    std::FILE* file_;
    std::string buffer_;
    const char* counted_ = nullptr;  // lines are counted up to here
    std::size_t consumed_ = 0;
    long line_ = 1;
    std::size_t line_start_ = 0;
    unsigned long fills_ = 0;
    bool read_failed_ = false;
};

// Where RapidJSON stands in the input: small, so that RapidJSON keeps a
// copy of it in registers while it reads a number, a string or blanks, and
// puts the copy back after. A handler called while such a copy is out sees
// the stream where the number or string began.
class CountingStream {
public:
    using Ch = char;
    explicit CountingStream(ChunkSource& source) : source_(&source) {
        at_ = end_ = source.start();
        fill();
        // A byte order mark is no part of the document.
        if (end_ - at_ >= 3 && std::memcmp(at_, "\xEF\xBB\xBF", 3) == 0) at_ += 3;
    }
    Ch Peek() const { return *at_; }
    RAPIDJSON_FORCEINLINE Ch Take() {
        const char c = *at_;
        if (++at_ >= end_) {
            // Past the end of the input the stream stays at its end.
            if (at_ > end_) at_ = end_;
            else fill();
        }
        return c;
    }
    std::size_t Tell() const { return source_->offset_of(at_); }
    long line() { return source_->line(at_); }
    long column_of(std::size_t offset) { return source_->column_of(offset, at_); }
    bool read_failed() const { return source_->read_failed(); }
    // The text of the number RapidJSON is reading, from where this stream
    // stands at its beginning: where the chunk it began in was refilled
    // since, it begins the buffer. exponent tells whether it has one.
    std::string_view number_text(bool& exponent) const {
        const char* first = fills_ == source_->fills() ? at_ : source_->start();
        const char* p = first;
        if (*p == '-') ++p;
        while (static_cast<unsigned>(*p - '0') < 10) ++p;
        if (*p == '.')
            for (++p; static_cast<unsigned>(*p - '0') < 10;) ++p;
        exponent = (*p | 0x20) == 'e';
        if (exponent) {
            ++p;
            if (*p == '+' || *p == '-') ++p;
            while (static_cast<unsigned>(*p - '0') < 10) ++p;
        }
        return {first, static_cast<std::size_t>(p - first)};
    }
    std::string_view number_text() const {
        bool exponent = false;
        return number_text(exponent);
    }
    // Hands the bytes of a string up to its next quote, backslash or
    // control character to out at once, chunk by chunk: the bytes RapidJSON
    // would otherwise take one by one.
    template <typename Out>
    void copy_plain_run(Out& out) {
        for (;;) {
            const char* p = plain_run_end(at_, end_);
            const std::size_t n = static_cast<std::size_t>(p - at_);
            if (n > 0) std::memcpy(out.Push(static_cast<rapidjson::SizeType>(n)), at_, n);
            at_ = p;
            if (at_ != end_ || n == 0) return;
            fill();
        }
    }
    // Where the plain run of a string's bytes from p ends: at the first
    // quote, backslash or control character, or at end. Eight bytes are
    // looked at a step; of the bytes a step flags, the lowest is always one
    // of those (a false flag only follows a true one).
    static const char* plain_run_end(const char* p, const char* end) {
        constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
        for (; end - p >= 8; p += 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            const uint64_t quote = v ^ (kOnes * '"'), backslash = v ^ (kOnes * '\\');
            const uint64_t found = ((v - kOnes * 0x20) & ~v) | ((quote - kOnes) & ~quote) |
                                   ((backslash - kOnes) & ~backslash);
            if (const uint64_t flags = found & kHighs; flags != 0)
                return p + (__builtin_ctzll(flags) >> 3);
        }
        while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
        return p;
    }
    // The value of a number at the stream's position whose text is a plain
    // decimal of at most fifteen digits ("-12.5", "302"; no exponent, no
    // leading zero before a digit) ending within the chunk, and where that
    // text ends: exactly the value its text gives (the digits as an integer,
    // over a power of ten, are two exact doubles and one correctly rounded
    // division). False for any other text, which RapidJSON reads itself.
    bool plain_number(double& value, const char*& stop) const {
        const char* p = at_;
        const bool negative = *p == '-';
        p += negative;
        const char* const first = p;
        auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
        // Digits past the fifteenth wrap the integer around, and the text is given back.
        uint64_t mantissa = 0;
        for (; digit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        const std::size_t whole = static_cast<std::size_t>(p - first);
        if (whole == 0 || (whole > 1 && *first == '0')) return false;
        std::size_t decimals = 0;
        if (*p == '.') {
            const char* const fraction = ++p;
            for (; digit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
            decimals = static_cast<std::size_t>(p - fraction);
            if (decimals == 0) return false;
        }
        // The NUL after the chunk ends a number the next chunk may go on with.
        if (whole + decimals > 15 || p >= end_ || (*p | 0x20) == 'e') return false;
        value = short_decimal_value(mantissa, static_cast<int>(decimals), negative);
        stop = p;
        return true;
    }
    // The text of a string at the stream's position (its opening quote)
    // that holds no escape or control character and whose closing quote
    // stands within the chunk, before its last byte; the stream then moves
    // past the quote. False for any other string, which RapidJSON reads.
    bool plain_string(std::string_view& text) {
        const char* const first = at_ + 1;
        const char* const p = plain_run_end(first, end_);
        if (p + 1 >= end_ || *p != '"') return false;
        text = {first, static_cast<std::size_t>(p - first)};
        at_ = p + 1;
        return true;
    }
    void move_to(const char* p) { at_ = p; }
    // Passes over blanks, chunk by chunk. Mostly there are none.
    RAPIDJSON_FORCEINLINE void skip_blanks() {
        if (static_cast<unsigned char>(*at_) > ' ') return;
        // One blank within the chunk before the next token: most of them.
        if (*at_ == ' ' && at_ + 1 < end_ && static_cast<unsigned char>(at_[1]) > ' ') {
            ++at_;
            return;
        }
        skip_some_blanks();
    }
    // Writing is not used by a parse that copies its strings.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }

private:
    void skip_some_blanks() {
        for (;;) {
            const char* p = at_;
            while (p < end_ && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
            const bool moved = p != at_;
            at_ = p;
            if (at_ != end_ || !moved) return;
            fill();
        }
    }
    void fill() {
        source_->fill(at_, end_);
        fills_ = source_->fills();
    }

    const char* at_ = nullptr;
    const char* end_ = nullptr;
    ChunkSource* source_;
    unsigned long fills_ = 0;  // the source's refills when at_ was set last
};

// RapidJSON's skip of blanks, found for this stream by its type, in place
// of the one that takes them one by one.
inline RAPIDJSON_FORCEINLINE void SkipWhitespace(CountingStream& in) { in.skip_blanks(); }

}  // namespace
}  // namespace tesk

template <>
struct rapidjson::StreamTraits<tesk::CountingStream> {
    enum { copyOptimization = 1 };
};

// RapidJSON's hook for copying the plain part of a string in one piece,
// which it fills in only for its own memory streams.
template <>
template <>
inline void rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator>::
    ScanCopyUnescapedString<tesk::CountingStream, rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>,
                                                                         rapidjson::CrtAllocator>::StackStream<char>>(
        tesk::CountingStream& is, StackStream<char>& os) {
    is.copy_plain_run(os);
}

namespace tesk {
namespace {

// What a JSON value is to the reader, by where it stands.
enum class Role : uint8_t { ignored, thing, features, geometries, properties, coordinate_properties, coordinates, times, names };

struct Frame {
    Role role;
    bool is_array;
    bool has_numbers = false;
    bool has_arrays = false;
    uint32_t count = 0;  // elements of an array so far
    int geometry = -1;   // a thing's index in the feature's geometry types
};

// The properties of a feature.
struct Properties {
    std::string name, desc, cmt, sym, time, gpx_type, ele, type;
    void clear() {
        name.clear(), desc.clear(), cmt.clear(), sym.clear(), time.clear(), gpx_type.clear(), ele.clear();
        type.clear();
    }
};

// The records the reader queues for a feature, each a tag byte and its
// payload: the points queue holds a geometry's index, a line's part number
// (int32_t and int64_t) and the positions; the times and names queues begin each
// array with a list tag, then hold a text (uint32_t length and bytes) or a
// missing value per element.
constexpr char kGeometryTag = 'G';
constexpr char kLineTag = 'L';
constexpr char kPositionTag = 'P';
constexpr char kListTag = 'S';
constexpr char kTextTag = 'T';
constexpr char kMissingTag = '-';

// A position as read: where its array ended, and its first numbers.
struct QueuedPosition {
    long line;
    int count;  // numbers kept, 2 or 3
    double values[3];
};

template <typename Payload>
void push_tagged(SpillQueue& queue, char tag, const Payload& payload) {
    char record[1 + sizeof(Payload)];
    record[0] = tag;
    std::memcpy(record + 1, &payload, sizeof(Payload));
    queue.push(std::string_view(record, sizeof record));
}

// A times or names queue read in order, with one tag of look-ahead.
struct ListReader {
    SpillQueue& queue;
    char ahead = 0;  // the tag taken and not yet used, 0 for none

    bool peek() {
        if (ahead == 0 && !queue.pop_bytes(&ahead, 1)) ahead = 0;
        return ahead != 0;
    }
    // Moves to the next array: its list tag is taken.
    void begin_part() {
        if (peek() && ahead == kListTag) ahead = 0;
    }
    // The next value of the array begun into text, "" for none (null, or the
    // array ended).
    void next(std::string& text) {
        text.clear();
        if (!peek() || ahead == kListTag) return;
        const char tag = ahead;
        ahead = 0;
        uint32_t size = 0;
        if (tag != kTextTag || !queue.pop_bytes(&size, sizeof size)) return;
        text.resize(size);
        if (!queue.pop_bytes(text.data(), size)) text.clear();
    }
};

// Whether record_text would give text back unchanged: nothing to replace,
// no blank at either end, within the limit.
bool plain_record_text(std::string_view text, std::size_t limit) {
    if (text.empty()) return true;
    if (text.size() > limit || text.front() == ' ' || text.back() == ' ') return false;
    // Eight bytes at a time: whether any is below 32, 127 or ';'.
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    auto odd_byte_in = [&](std::size_t at) {
        uint64_t v;
        std::memcpy(&v, text.data() + at, 8);
        const uint64_t del = v ^ (kOnes * 127), semicolon = v ^ (kOnes * ';');
        const uint64_t below_32 = (v - kOnes * 32) & ~v & kHighs;
        return (below_32 | ((del - kOnes) & ~del & kHighs) | ((semicolon - kOnes) & ~semicolon & kHighs)) != 0;
    };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8)
        if (odd_byte_in(i)) return false;
    // The last bytes of a text of eight or more: its last eight, looked at again in part.
    if (i < text.size() && text.size() >= 8) return !odd_byte_in(text.size() - 8);
    for (; i < text.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(text[i]);
        if (u < 32 || u == 127 || u == ';') return false;
    }
    return true;
}

struct GeoReader {
    GeoReader(Session& session, CountingStream& stream, const char* name)
        : in(stream), input_name(name), store(session.record, session.stores) {}

    CountingStream& in;
    const char* input_name;
    PointStore store;
    std::vector<Frame> frames;
    Role next_role = Role::ignored;       // of the value after the key just read
    std::string* next_text = nullptr;     // where a string value after the key goes
    bool next_is_type = false;
    std::string error;                    // why the handler stopped the parse
    std::size_t error_back = 0;           // and where, back from the stream's stop
    bool top_is_object = false;

    // The feature being read: everything waits until its end, since its
    // properties and its geometry's type may come after the coordinates.
    bool feature_active = false;
    std::size_t feature_depth = 0;
    Properties props;
    std::vector<std::string> types;  // of every geometry, by index
    SpillQueue points;               // geometries, lines and positions
    SpillQueue times;                // the times and names of lines
    SpillQueue names;
    QueuedPosition position{};       // the position being read
    int position_numbers = 0;        // numbers it has, kept or not
    std::string list_text;           // a time or name as queued
    long skipped_features = 0;

    void begin_feature(std::size_t depth) {
        feature_active = true;
        feature_depth = depth;
        props.clear();
        types.clear();
        points.clear();
        times.clear();
        names.clear();
    }
    void finish_feature();
    void store_feature_waypoint(const QueuedPosition& q);
    void begin_track_line(bool& track_begun);
    void begin_route_line();

    // Stops the parse at a fault of the document, placed at the stream's
    // position less back (the length of a number already read) once the
    // parse has stopped: only then does the stream stand after a number or
    // string that a handler was called for.
    bool fail(const char* why, std::size_t back = 0) {
        error = why;
        error_back = back;
        return false;
    }

    Role value_role() {
        if (frames.empty()) return Role::thing;
        const Frame& parent = frames.back();
        if (!parent.is_array) {
            const Role r = next_role;
            next_role = Role::ignored;
            return r;
        }
        switch (parent.role) {
            case Role::features:
            case Role::geometries: return Role::thing;
            case Role::coordinates: return Role::coordinates;
            case Role::times: return Role::times;
            case Role::names: return Role::names;
            default: return Role::ignored;
        }
    }

    bool start(bool is_array) {
        if (frames.size() >= kMaxDepth) return fail("nested too deeply");
        if (frames.empty() && is_array) return fail("the document is an array, no GeoJSON object");
        if (frames.empty()) top_is_object = true;
        next_text = nullptr;
        next_is_type = false;
        Role role = value_role();
        if (!frames.empty() && frames.back().is_array) {
            Frame& parent = frames.back();
            ++parent.count;
            if (parent.role == Role::coordinates) {
                if (parent.has_numbers) return fail("wrong nesting: a position holds an array");
                parent.has_arrays = true;
            }
        }
        if (role == Role::coordinates && !is_array) return fail("wrong nesting: coordinates hold an object");
        if ((role == Role::thing || role == Role::properties || role == Role::coordinate_properties) && is_array)
            role = Role::ignored;
        if ((role == Role::features || role == Role::geometries || role == Role::times || role == Role::names) &&
            !is_array)
            role = Role::ignored;
        Frame frame{role, is_array};
        if (role == Role::thing) {
            if (frames.empty() || frames.back().role == Role::features) begin_feature(frames.size());
            if (feature_active) {
                frame.geometry = static_cast<int>(types.size());
                types.emplace_back();
            }
        }
        if (role == Role::coordinates && feature_active && !frames.empty() && !frames.back().is_array) {
            const int32_t index = frames.back().geometry;
            push_tagged(points, kGeometryTag, index);
        }
        frames.push_back(frame);
        return true;
    }

    bool key(std::string_view k) {
        const Frame& f = frames.back();
        next_role = Role::ignored;
        next_text = nullptr;
        next_is_type = false;
        switch (f.role) {
            case Role::thing:
                if (k == "type") next_is_type = true;
                else if (k == "features") {
                    next_role = Role::features;
                    // An object with features is a collection, no feature of its own.
                    if (feature_active && frames.size() == feature_depth + 1) feature_active = false;
                }
                else if (k == "geometry") next_role = Role::thing;
                else if (k == "geometries") next_role = Role::geometries;
                else if (k == "coordinates") next_role = feature_active ? Role::coordinates : Role::ignored;
                else if (k == "properties" && feature_active && frames.size() == feature_depth + 1)
                    next_role = Role::properties;
                break;
            case Role::properties:
                if (k == "name" || (k == "title" && props.name.empty())) next_text = &props.name;
                else if (k == "desc" || (k == "description" && props.desc.empty())) next_text = &props.desc;
                else if (k == "cmt") next_text = &props.cmt;
                else if (k == "sym") next_text = &props.sym;
                else if (k == "time" || (k == "timestamp" && props.time.empty())) next_text = &props.time;
                else if (k == "_gpxType") next_text = &props.gpx_type;
                else if (k == "type") next_text = &props.type;
                else if (k == "ele") next_text = &props.ele;  // a number, or its text
                else if (k == "coordTimes") next_role = Role::times;
                else if (k == "coordinateProperties") next_role = Role::coordinate_properties;
                break;
            case Role::coordinate_properties:
                if (k == "times") next_role = Role::times;
                else if (k == "names") next_role = Role::names;
                break;
            default: break;
        }
        return true;
    }

    // A value in a times or names array.
    void list_value(Frame& f, std::string_view text, bool present) {
        SpillQueue& q = f.role == Role::times ? times : names;
        if (f.count == 0) q.push(std::string_view(&kListTag, 1));
        ++f.count;
        if (!present) {
            q.push(std::string_view(&kMissingTag, 1));
            return;
        }
        if (!plain_record_text(text, kMaxText)) {
            list_text = record_text(text, kMaxText);
            text = list_text;
        }
        const uint32_t size = static_cast<uint32_t>(text.size());
        push_tagged(q, kTextTag, size);
        q.push(text);
    }

    bool string(std::string_view text) {
        if (frames.empty()) return true;
        Frame& f = frames.back();
        if (f.is_array) {
            if (f.role == Role::coordinates) return fail("wrong nesting: a position holds a text");
            if (f.role == Role::times || f.role == Role::names) list_value(f, text, true);
            else ++f.count;
            return true;
        }
        if (next_is_type && f.role == Role::thing && f.geometry >= 0)
            types[static_cast<std::size_t>(f.geometry)].assign(text.substr(0, 64));
        if (next_text) next_text->assign(text.substr(0, kMaxText));
        next_text = nullptr;
        next_is_type = false;
        return true;
    }

    // A value that is neither text, number nor container (null, true, false).
    bool other_scalar() {
        if (frames.empty()) return true;
        Frame& f = frames.back();
        if (f.is_array) {
            if (f.role == Role::coordinates) return fail("wrong nesting: a position holds a value that is no number");
            if (f.role == Role::times || f.role == Role::names) list_value(f, {}, false);
            else ++f.count;
        }
        next_text = nullptr;
        next_is_type = false;
        next_role = Role::ignored;
        return true;
    }

    // A number, of the value given when known is set; else its text is read.
    bool number(double value, bool known) {
        if (frames.empty()) return true;
        Frame& f = frames.back();
        if (!f.is_array) {
            if (next_role == Role::coordinates)
                return fail("wrong nesting: coordinates are a single number", in.number_text().size());
            if (next_text) next_text->assign(in.number_text().substr(0, kMaxText));
            next_text = nullptr;
            next_is_type = false;
            next_role = Role::ignored;
            return true;
        }
        if (f.role == Role::times || f.role == Role::names) {
            list_value(f, {}, false);
            return true;
        }
        if (f.role != Role::coordinates) {
            ++f.count;
            return true;
        }
        if (f.has_arrays) return fail("wrong nesting: numbers beside positions", in.number_text().size());
        f.has_numbers = true;
        if (f.count == 0) begin_position();
        ++f.count;
        if (position_numbers < 3) {
            if (!known) {
                const std::string_view text = in.number_text();
                // RapidJSON has checked the form: a number that is no double is too large for one.
                if (!parse_number(text, value)) return fail("number out of range", text.size());
            }
            position.values[position_numbers] = value;
        }
        ++position_numbers;
        return true;
    }

    // The first number of a position: the first position of a line begins the line.
    void begin_position() {
        position_numbers = 0;
        const std::size_t n = frames.size();
        const bool in_list = n >= 2 && frames[n - 2].role == Role::coordinates && frames[n - 2].is_array;
        if (in_list && frames[n - 2].count != 1) return;
        long part = 0;
        if (in_list && n >= 3 && frames[n - 3].role == Role::coordinates && frames[n - 3].is_array)
            part = static_cast<long>(frames[n - 3].count) - 1;
        const int64_t number = part;
        push_tagged(points, kLineTag, number);
    }

    bool end() {
        if (frames.empty()) return true;
        const Frame f = frames.back();
        frames.pop_back();
        next_text = nullptr;
        next_is_type = false;
        next_role = Role::ignored;
        if (f.role == Role::coordinates && f.is_array && f.has_numbers && feature_active) {
            if (position_numbers < 2) {
                report_skipped("line", in.line(), "position without longitude and latitude");
            } else {
                position.line = in.line();
                position.count = position_numbers < 3 ? position_numbers : 3;
                push_tagged(points, kPositionTag, position);
            }
        }
        if (f.role == Role::thing && feature_active && frames.size() == feature_depth) {
            finish_feature();
            feature_active = false;
        }
        return true;
    }
};

// What the points of a geometry become.
enum class Use { skip, waypoint, route, track };

Use use_of(const std::string& type, const Properties& props) {
    if (type == "Point" || type == "MultiPoint") return Use::waypoint;
    if (type == "LineString" || type == "MultiLineString") return props.gpx_type == "rte" ? Use::route : Use::track;
    if (type == "Polygon" || type == "MultiPolygon") return Use::route;
    return Use::skip;
}

// A point of a Point or MultiPoint feature: a waypoint with the feature's
// properties.
void GeoReader::store_feature_waypoint(const QueuedPosition& q) {
    PointText p;
    p.line = q.line;
    p.longitude = q.values[0];
    p.latitude = q.values[1];
    p.has_position = true;
    p.has_altitude = q.count == 3;
    p.altitude = p.has_altitude ? q.values[2] : 0;
    p.name = props.name;
    p.desc = props.desc;
    p.cmt = props.cmt;
    p.sym = props.sym;
    p.type = props.type;
    p.time = props.time;
    // An altitude in the properties (GDAL's GPX fields) when the position has none.
    if (!p.has_altitude) p.ele = props.ele;
    store.store(p, PointKind::waypoint);
}

// The first line of a feature begins its track, named as the feature is;
// the others are the track's segments.
void GeoReader::begin_track_line(bool& track_begun) {
    if (track_begun) {
        store.begin_segment();
        return;
    }
    track_begun = true;
    store.begin_track();
    store.track.name = props.name;
    store.track.desc = props.desc;
    store.track.type = props.type;
}

// A line of a route feature (or a polygon's outer ring) begins a route named
// as the feature is.
void GeoReader::begin_route_line() {
    store.begin_route();
    store.route_name = props.name;
    store.route_desc = props.desc;
    store.route_type = props.type;
}

void GeoReader::finish_feature() {
    ListReader time_list{times};
    ListReader name_list{names};
    Use use = Use::skip;
    Use part_use = Use::skip;  // of the line being read
    bool polygon = false;
    bool take = false;
    bool route_open = false;
    bool any_point = false;
    bool track_begun = false;
    auto close_route = [&] {
        if (route_open) store.end_route();
        route_open = false;
    };
    // The points of lines differ only in position, time and name: one text
    // serves them all.
    PointText line_point;
    line_point.has_position = true;
    char tag;
    while (points.pop_bytes(&tag, 1)) {
        switch (tag) {
            case kGeometryTag: {
                close_route();
                int32_t index = -1;
                points.pop_bytes(&index, sizeof index);
                static const std::string kNoType;
                const std::string& type =
                    index >= 0 && static_cast<std::size_t>(index) < types.size() ? types[static_cast<std::size_t>(index)] : kNoType;
                use = use_of(type, props);
                polygon = type == "Polygon" || type == "MultiPolygon";
                take = false;
                break;
            }
            case kLineTag: {
                int64_t part = 0;
                points.pop_bytes(&part, sizeof part);
                // Only the outer ring of a polygon: its holes hold no route.
                take = use != Use::skip && (!polygon || part == 0);
                if (!take) break;
                part_use = use;
                if (part_use == Use::track) {
                    begin_track_line(track_begun);
                } else if (part_use == Use::route) {
                    close_route();
                    begin_route_line();
                    route_open = true;
                }
                time_list.begin_part();
                name_list.begin_part();
                break;
            }
            case kPositionTag: {
                QueuedPosition q{};
                points.pop_bytes(&q, sizeof q);
                if (!take) break;
                any_point = true;
                if (part_use == Use::waypoint) {
                    store_feature_waypoint(q);
                } else {
                    PointText& p = line_point;
                    p.line = q.line;
                    p.longitude = q.values[0];
                    p.latitude = q.values[1];
                    p.has_altitude = q.count == 3;
                    p.altitude = p.has_altitude ? q.values[2] : 0;
                    time_list.next(p.time);
                    if (part_use == Use::route)
                        name_list.next(p.name);
                    else
                        p.name.clear();
                    store.store(p, part_use == Use::route ? PointKind::route_point : PointKind::track_point);
                }
                break;
            }
            default: break;
        }
    }
    close_route();
    if (!any_point) ++skipped_features;
}

struct Handler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
    GeoReader& r;
    explicit Handler(GeoReader& reader) : r(reader) {}
    bool Default() { return r.other_scalar(); }
    // Integers are exact as doubles where they fit, rounded to the nearest
    // as their text would be where they do not. A negative integer zero is
    // "-0": minus zero.
    bool Int(int i) { return r.number(i == 0 ? -0.0 : static_cast<double>(i), true); }
    bool Uint(unsigned u) { return r.number(static_cast<double>(u), true); }
    bool Int64(int64_t i) { return r.number(static_cast<double>(i), true); }
    bool Uint64(uint64_t u) { return r.number(static_cast<double>(u), true); }
    // RapidJSON's value of a decimal without exponent of at most fifteen
    // digits is their integer over a power of ten, one exact division: the
    // value the text gives. Other numbers are read from their text.
    bool Double(double d) {
        bool exponent = false;
        const std::size_t length = r.in.number_text(exponent).size();
        return r.number(d, length <= 16 && !exponent);
    }
    bool String(const char* text, rapidjson::SizeType length, bool) { return r.string({text, length}); }
    bool StartObject() { return r.start(false); }
    bool Key(const char* text, rapidjson::SizeType length, bool) { return r.key({text, length}); }
    bool EndObject(rapidjson::SizeType) { return r.end(); }
    bool StartArray() { return r.start(true); }
    bool EndArray(rapidjson::SizeType) { return r.end(); }
    // A number whose value the stream read from its text (plain_number).
    bool exact_number(double d) { return r.number(d, true); }
};

// The parse: iterative, so that the nesting stays off the call stack.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag;
// The same parse of a number or string: comments are no part of either, so
// the flag leaves RapidJSON's own reading of them as it is, in a function
// apart from the one this reader puts in its place.
constexpr unsigned kFallbackFlags = kParseFlags | rapidjson::kParseCommentsFlag;

}  // namespace
}  // namespace tesk

// RapidJSON's reading of a number, for this reader: the plain decimals of
// coordinates are read where they stand in the chunk, the handler is called
// with the stream still at the number (as RapidJSON calls it) and the stream
// then moves past it. Any other text goes to RapidJSON's own reading, with
// its faults and their places.
template <>
template <>
inline void rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator>::ParseNumber<
    tesk::kParseFlags, tesk::CountingStream, tesk::Handler>(tesk::CountingStream& is, tesk::Handler& handler) {
    double value = 0;
    const char* stop = nullptr;
    if (!is.plain_number(value, stop)) {
        ParseNumber<tesk::kFallbackFlags>(is, handler);
        return;
    }
    const std::size_t start = is.Tell();
    const bool go_on = handler.exact_number(value);
    is.move_to(stop);
    if (!go_on) SetParseError(kParseErrorTermination, start);
}

// RapidJSON's reading of a string or key, for this reader: a plain string
// within the chunk goes to the handler where it stands, without the copy
// into RapidJSON's stack; the stream stands after it, as RapidJSON leaves it.
// Any other string goes to RapidJSON's own reading.
template <>
template <>
inline void rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator>::ParseString<
    tesk::kParseFlags, tesk::CountingStream, tesk::Handler>(tesk::CountingStream& is, tesk::Handler& handler,
                                                            bool isKey) {
    std::string_view text;
    if (!is.plain_string(text)) {
        ParseString<tesk::kFallbackFlags>(is, handler, isKey);
        return;
    }
    const auto length = static_cast<SizeType>(text.size());
    const bool go_on = isKey ? handler.Key(text.data(), length, true) : handler.String(text.data(), length, true);
    if (!go_on) SetParseError(kParseErrorTermination, is.Tell());
}

namespace tesk {

void read_geojson(Session& session) {
    const char* name = run.input_path.c_str();
    ChunkSource source(run.input_file);
    CountingStream in(source);
    GeoReader reader(session, in, name);
    reader.store.begin_file();
    Handler handler(reader);
    rapidjson::Reader parser;
    const rapidjson::ParseResult result = parser.Parse<kParseFlags>(in, handler);
    if (in.read_failed()) {
        report_unreadable_input("Error reading GeoJSON file '%s'\n", name);
    } else if (result.IsError()) {
        // The parser's offset of a fault it found; where the stream stands
        // for one the reader found.
        const std::size_t offset = !reader.error.empty()            ? in.Tell() - reader.error_back
                                   : result.Offset() <= in.Tell() ? result.Offset()
                                                                  : in.Tell();
        const char* why = !reader.error.empty() ? reader.error.c_str() : rapidjson::GetParseError_En(result.Code());
        report_unreadable_input("GeoJSON file '%s' is damaged at line %ld, column %ld: %s\n", name, in.line(),
                     in.column_of(offset), why);
    } else {
        // Only blanks may follow the document.
        while (in.Peek() == ' ' || in.Peek() == '\t' || in.Peek() == '\n' || in.Peek() == '\r') in.Take();
        if (!reader.top_is_object)
            report_unreadable_input("GeoJSON file '%s' is damaged at line 1, column 1: %s\n", name,
                                    "the document is no GeoJSON object");
        else if (in.Peek() != '\0')
            report_unreadable_input("GeoJSON file '%s' is damaged at line %ld, column %ld: %s\n", name, in.line(),
                         in.column_of(in.Tell()), "text after the document");
        if (reader.skipped_features > 0)
            std::fprintf(stderr, "GeoJSON file '%s': %ld features without points skipped\n", name,
                         reader.skipped_features);
    }
    if (reader.points.failed() || reader.times.failed() || reader.names.failed())
        report_unreadable_input("GeoJSON file '%s': a feature could not be kept in a temporary file\n", name);
    reader.store.end_file();
}

}  // namespace tesk
