#include "formats/fit_decode.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/text_helpers.h"

namespace tesk {

namespace {

// The base types of FIT fields, by the low five bits of their number: size in
// bytes and the raw value that marks "no value".
struct BaseType {
    const char* name;
    uint8_t size;
    bool is_signed;
    bool is_float;
    uint64_t invalid;
};
constexpr BaseType kBaseTypes[] = {
    {"enum", 1, false, false, 0xFF},
    {"sint8", 1, true, false, 0x7F},
    {"uint8", 1, false, false, 0xFF},
    {"sint16", 2, true, false, 0x7FFF},
    {"uint16", 2, false, false, 0xFFFF},
    {"sint32", 4, true, false, 0x7FFFFFFF},
    {"uint32", 4, false, false, 0xFFFFFFFF},
    {"string", 1, false, false, 0x00},
    {"float32", 4, false, true, 0xFFFFFFFF},
    {"float64", 8, false, true, 0xFFFFFFFFFFFFFFFF},
    {"uint8z", 1, false, false, 0x00},
    {"uint16z", 2, false, false, 0x0000},
    {"uint32z", 4, false, false, 0x00000000},
    {"byte", 1, false, false, 0xFF},
    {"sint64", 8, true, false, 0x7FFFFFFFFFFFFFFF},
    {"uint64", 8, false, false, 0xFFFFFFFFFFFFFFFF},
    {"uint64z", 8, false, false, 0x0000000000000000},
};
constexpr uint8_t kBaseTypeCount = sizeof kBaseTypes / sizeof kBaseTypes[0];
constexpr uint8_t kStringBase = 7;

constexpr uint8_t kTimestampField = 253;
constexpr int8_t kNotRead = -1;
constexpr int8_t kNameText = -2;
constexpr int8_t kDescriptionText = -3;

// Semicircles to degrees: 2^31 semicircles are 180 degrees.
constexpr double kSemicircles = 2147483648.0 / 180.0;

using K = FitKey;
using M = FitMessageKind;

// The fields read, by message and field number: value = raw / scale - offset.
struct FieldRow {
    M message;
    uint8_t number;
    int8_t key;  // FitKey, or kNameText / kDescriptionText
    double scale, offset;
};
constexpr int8_t k(FitKey key) { return static_cast<int8_t>(key); }
constexpr FieldRow kFields[] = {
    {M::file_id, 0, k(K::file_type), 1, 0},
    {M::file_id, 4, k(K::time_created), 1, 0},
    {M::sport, 0, k(K::sport), 1, 0},
    {M::session, 2, k(K::start_time), 1, 0},
    {M::session, 5, k(K::sport), 1, 0},
    {M::lap, 2, k(K::start_time), 1, 0},
    {M::lap, 5, k(K::latitude), kSemicircles, 0},  // end position
    {M::lap, 6, k(K::longitude), kSemicircles, 0},
    {M::timestamp_correlation, 1, k(K::system_timestamp), 1, 0},
    {M::record, 0, k(K::latitude), kSemicircles, 0},
    {M::record, 1, k(K::longitude), kSemicircles, 0},
    {M::record, 2, k(K::altitude), 5, 500},
    {M::record, 3, k(K::heart_rate), 1, 0},
    {M::record, 4, k(K::cadence), 1, 0},
    {M::record, 5, k(K::distance), 100, 0},
    {M::record, 6, k(K::speed), 1000, 0},
    {M::record, 7, k(K::power), 1, 0},
    {M::record, 13, k(K::temperature), 1, 0},
    {M::record, 73, k(K::enhanced_speed), 1000, 0},
    {M::record, 78, k(K::enhanced_altitude), 5, 500},
    {M::event, 0, k(K::event), 1, 0},
    {M::event, 1, k(K::event_type), 1, 0},
    {M::location, 0, kNameText, 1, 0},
    {M::location, 1, k(K::latitude), kSemicircles, 0},
    {M::location, 2, k(K::longitude), kSemicircles, 0},
    {M::location, 3, k(K::symbol), 1, 0},
    {M::location, 4, k(K::altitude), 5, 500},
    {M::location, 6, kDescriptionText, 1, 0},
    {M::course, 4, k(K::sport), 1, 0},
    {M::course, 5, kNameText, 1, 0},
    {M::course_point, 1, k(K::timestamp), 1, 0},
    {M::course_point, 2, k(K::latitude), kSemicircles, 0},
    {M::course_point, 3, k(K::longitude), kSemicircles, 0},
    {M::course_point, 4, k(K::distance), 100, 0},
    {M::course_point, 5, k(K::point_type), 1, 0},
    {M::course_point, 6, kNameText, 1, 0},
};

// The messages read; every other one is passed over.
constexpr M kMessages[] = {M::file_id, M::sport, M::session, M::lap, M::record, M::event,
                           M::location, M::course, M::course_point, M::activity,
                           M::timestamp_correlation};

bool known_message(uint16_t global) {
    for (M m : kMessages)
        if (static_cast<uint16_t>(m) == global) return true;
    return false;
}

const FieldRow* find_field(uint16_t global, uint8_t number) {
    for (const auto& row : kFields)
        if (static_cast<uint16_t>(row.message) == global && row.number == number) return &row;
    return nullptr;
}

// The CRC of every byte value from a register of 0 (CRC-16/ARC, reflected
// polynomial 0xA001), and of every byte value followed by one, two and three
// zero bytes: four bytes then cost four look-ups, one byte one.
struct CrcTable {
    uint16_t entry[4][256];
    constexpr CrcTable() : entry() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned crc = i;
            for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
            entry[0][i] = static_cast<uint16_t>(crc);
        }
        for (int k = 1; k < 4; ++k)
            for (unsigned i = 0; i < 256; ++i)
                entry[k][i] = static_cast<uint16_t>((entry[k - 1][i] >> 8) ^ entry[0][entry[k - 1][i] & 0xFF]);
    }
};
constexpr CrcTable kCrcTable;

uint64_t read_unsigned(const uint8_t* p, std::size_t size, bool big_endian) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v = (v << 8) | p[big_endian ? i : size - 1 - i];
    return v;
}

// The raw value of one element of a field as a number, or false when it is
// the base type's invalid marker.
bool element_value(const BaseType& type, const uint8_t* p, bool big_endian, double& value) {
    uint64_t raw;
    // The sizes of the base types, little-endian as nearly every device writes.
    if (!big_endian && type.size == 4) {
        raw = static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 | static_cast<uint64_t>(p[2]) << 16 |
              static_cast<uint64_t>(p[3]) << 24;
    } else if (!big_endian && type.size == 2) {
        raw = static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8;
    } else if (type.size == 1) {
        raw = p[0];
    } else {
        raw = read_unsigned(p, type.size, big_endian);
    }
    if (raw == type.invalid) return false;
    if (type.is_float) {
        if (type.size == 4) {
            float f;
            const uint32_t bits = static_cast<uint32_t>(raw);
            std::memcpy(&f, &bits, 4);
            value = f;
        } else {
            std::memcpy(&value, &raw, 8);
        }
        return std::isfinite(value);
    }
    if (type.is_signed) {
        const int shift = 64 - 8 * type.size;
        value = static_cast<double>(static_cast<int64_t>(raw << shift) >> shift);
    } else {
        value = static_cast<double>(raw);
    }
    return true;
}

// The largest value a time or code field can hold (the least is 0), or 0
// for a field without such a range. A time or code outside it (a field given
// another base type than its own, in a damaged file) is no value.
double range_limit(FitKey key) {
    switch (key) {
        case K::timestamp:
        case K::start_time:
        case K::time_created:
        case K::system_timestamp: return 4294967295.0;
        case K::file_type:
        case K::event:
        case K::event_type:
        case K::sport:
        case K::point_type:
        case K::symbol: return 65535;
        default: return 0;
    }
}

// Whether a key's values have a range value_in_range checks.
bool has_range(FitKey key) { return range_limit(key) > 0; }

bool value_in_range(FitKey key, double v) {
    const double limit = range_limit(key);
    return limit == 0 || (v >= 0 && v <= limit);
}

// How the first element of a field is read: the integer types of one to
// four bytes in the byte order of nearly every device directly, every other
// one (big-endian, 64-bit, floating) by element_value.
enum ReadKind : uint8_t { kReadText, kReadU8, kReadS8, kReadU16, kReadS16, kReadU32, kReadS32, kReadOther };

ReadKind read_kind(const BaseType& type, bool big_endian) {
    if (type.is_float || type.size == 8) return kReadOther;
    if (type.size == 1) return type.is_signed ? kReadS8 : kReadU8;
    if (big_endian) return kReadOther;
    if (type.size == 2) return type.is_signed ? kReadS16 : kReadU16;
    return type.is_signed ? kReadS32 : kReadU32;
}

uint32_t load16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

}  // namespace

void FitMessage::clear() {
    global = 0;
    for (bool& p : present) p = false;
    name.clear();
    description.clear();
}

uint16_t fit_crc16(uint16_t crc, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto& t = kCrcTable.entry;
    for (; size >= 4; size -= 4, bytes += 4) {
        const unsigned x = crc ^ (bytes[0] | static_cast<unsigned>(bytes[1]) << 8);
        crc = static_cast<uint16_t>(t[3][x & 0xFF] ^ t[2][x >> 8] ^ t[1][bytes[2]] ^ t[0][bytes[3]]);
    }
    for (; size > 0; --size, ++bytes) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *bytes) & 0xFF]);
    return crc;
}

bool looks_like_fit(const uint8_t* bytes, std::size_t size) {
    return size >= 12 && (bytes[0] == 12 || bytes[0] == 14) && std::memcmp(bytes + 8, ".FIT", 4) == 0;
}

FitDecoder::FitDecoder(std::FILE* file) : file_(file) {}

bool FitDecoder::fill(std::size_t want) {
    if (end_ - begin_ >= want) return true;
    if (begin_ > 0) {
        std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (!eof_ && end_ < want) {
        const std::size_t got = std::fread(buffer_ + end_, 1, sizeof buffer_ - end_, file_);
        if (got == 0) eof_ = true;
        end_ += got;
    }
    return end_ - begin_ >= want;
}

// Takes n bytes of the file (at most the buffer's size at once) into the CRC.
bool FitDecoder::take(void* out, std::size_t n) {
    uint8_t* to = static_cast<uint8_t*>(out);
    // Mostly the buffer holds them all.
    if (end_ - begin_ >= n) {
        std::memcpy(to, buffer_ + begin_, n);
        crc_ = fit_crc16(crc_, buffer_ + begin_, n);
        begin_ += n;
        return true;
    }
    while (n > 0) {
        const std::size_t piece = n < sizeof buffer_ ? n : sizeof buffer_;
        if (!fill(piece)) return false;
        std::memcpy(to, buffer_ + begin_, piece);
        crc_ = fit_crc16(crc_, buffer_ + begin_, piece);
        begin_ += piece;
        to += piece;
        n -= piece;
    }
    return true;
}

const uint8_t* FitDecoder::take_in_place(std::size_t n) {
    // A data message (at most 255 fields of 255 bytes) fits in the buffer.
    if (end_ - begin_ < n && !fill(n)) return nullptr;
    const uint8_t* const bytes = buffer_ + begin_;
    crc_ = fit_crc16(crc_, bytes, n);
    begin_ += n;
    return bytes;
}

FitStatus FitDecoder::fail(std::string text) {
    error_ = std::move(text);
    return FitStatus::damaged;
}

bool FitDecoder::begin_file() {
    crc_ = 0;
    uint8_t header[14];
    if (!take(header, 1)) return false;
    const uint8_t header_size = header[0];
    if (header_size != 12 && header_size != 14) {
        error_ = format_text("its header size is %u bytes, not 12 or 14: not a FIT file", header_size);
        return false;
    }
    if (!take(header + 1, header_size - 1u)) {
        error_ = "it is cut short in its header";
        return false;
    }
    if (std::memcmp(header + 8, ".FIT", 4) != 0) {
        error_ = "its header does not say \".FIT\": not a FIT file";
        return false;
    }
    if (header_size == 14) {
        const uint16_t stored = static_cast<uint16_t>(header[12] | header[13] << 8);
        const uint16_t computed = fit_crc16(0, header, 12);
        // A header CRC of 0 means "not computed".
        if (stored != 0 && stored != computed && warning_.empty())
            warning_ = format_text("the header CRC is 0x%04X, its bytes give 0x%04X", stored, computed);
    }
    data_left_ = read_unsigned(header + 4, 4, false);
    // A recorder that stopped before it finished its file (a flat battery)
    // leaves the size at 0: the records run to the end of the file.
    open_ended_ = data_left_ == 0;
    if (open_ended_) {
        data_left_ = UINT64_MAX;
        if (warning_.empty()) warning_ = "its header gives no data size (a recording never finished): read to its end";
    }
    in_file_ = true;
    ++files_;
    // Local message types belong to one file of a chain.
    for (auto& d : definitions_) d.defined = false;
    return true;
}

bool FitDecoder::end_file() {
    const uint16_t computed = crc_;
    uint8_t stored[2];
    if (!take(stored, 2)) {
        error_ = "it is cut short before its CRC";
        return false;
    }
    const uint16_t value = static_cast<uint16_t>(stored[0] | stored[1] << 8);
    if (value != computed && warning_.empty())
        warning_ = format_text("its CRC is 0x%04X, its bytes give 0x%04X", value, computed);
    in_file_ = false;
    return true;
}

bool FitDecoder::read_definition(uint8_t header) {
    Definition& d = definitions_[header & 0x0F];
    d.defined = false;
    auto take_data = [this](void* out, std::size_t n) {
        if (n > data_left_) {
            error_ = "a definition message runs past the end of the data";
            return false;
        }
        if (!take(out, n)) {
            error_ = "it is cut short in a definition message";
            return false;
        }
        data_left_ -= n;
        return true;
    };
    uint8_t head[5];
    if (!take_data(head, 5)) return false;
    if (head[1] > 1) {
        error_ = format_text("a definition message gives byte order %u (only 0 and 1 exist)", head[1]);
        return false;
    }
    d.big_endian = head[1] == 1;
    d.global = static_cast<uint16_t>(read_unsigned(head + 2, 2, d.big_endian));
    d.known = known_message(d.global);
    d.field_count = head[4];
    d.size = 0;
    d.has_timestamp = false;
    d.read_count = 0;
    uint8_t field[3];
    for (uint16_t i = 0; i < d.field_count; ++i) {
        if (!take_data(field, 3)) return false;
        FieldDef f{};
        f.number = field[0];
        f.size = field[1];
        f.base = field[2] & 0x1F;
        f.key = kNotRead;
        f.scale = 1;
        f.offset = 0;
        f.at = static_cast<uint16_t>(d.size);
        d.size += f.size;
        const BaseType* type = f.base < kBaseTypeCount ? &kBaseTypes[f.base] : nullptr;
        // A field whose size is no whole number of its base type's elements is
        // passed over, as a field of an unknown base type is.
        if (!type || f.size == 0 || f.size % type->size != 0) continue;
        if (f.number == kTimestampField && f.base == 6) {
            f.key = k(K::timestamp);
            d.has_timestamp = true;
        } else if (!d.known) {
            continue;
        } else if (const FieldRow* row = find_field(d.global, f.number)) {
            const bool text = row->key < 0;
            if (text == (f.base == kStringBase)) {
                f.key = row->key;
                f.scale = row->scale;
                f.offset = row->offset;
            }
        }
        if (f.key == kNotRead) continue;
        f.read = f.key < 0 ? kReadText : read_kind(*type, d.big_endian);
        f.invalid = static_cast<uint32_t>(type->invalid);
        f.scaled = f.scale != 1 || f.offset != 0;
        f.checked = f.key >= 0 && has_range(static_cast<FitKey>(f.key));
        d.fields[d.read_count++] = f;
    }
    if (header & 0x20) {  // developer fields: only their sizes matter
        uint8_t count;
        if (!take_data(&count, 1)) return false;
        for (uint8_t i = 0; i < count; ++i) {
            if (!take_data(field, 3)) return false;
            d.size += field[1];
        }
    }
    d.defined = true;
    return true;
}

void FitDecoder::decode_fields(const Definition& d, const uint8_t* data, FitMessage& message) {
    const bool known = d.known;
    for (uint16_t i = 0; i < d.read_count; ++i) {
        // What the field's definition says, taken once: the stores into the
        // message (bytes among them) could otherwise make every use reload it.
        const FieldDef& f = d.fields[i];
        const uint8_t* const at = data + f.at;
        const uint32_t invalid = f.invalid;
        const int key = f.key;
        const bool timestamp = f.number == kTimestampField, scaled = f.scaled, checked = f.checked;
        double raw;
        // Of an array only the first element is read.
        switch (f.read) {
            case kReadText: {
                std::size_t length = 0;
                while (length < f.size && at[length] != 0) ++length;
                (key == kNameText ? message.name : message.description)
                    .assign(reinterpret_cast<const char*>(at), length);
                continue;
            }
            case kReadU8:
                if (at[0] == invalid) continue;
                raw = at[0];
                break;
            case kReadS8:
                if (at[0] == invalid) continue;
                raw = static_cast<int8_t>(at[0]);
                break;
            case kReadU16:
                if (load16(at) == invalid) continue;
                raw = load16(at);
                break;
            case kReadS16:
                if (load16(at) == invalid) continue;
                raw = static_cast<int16_t>(load16(at));
                break;
            case kReadU32:
                if (load32(at) == invalid) continue;
                raw = load32(at);
                break;
            case kReadS32:
                if (load32(at) == invalid) continue;
                raw = static_cast<int32_t>(load32(at));
                break;
            default:
                if (!element_value(kBaseTypes[f.base], at, d.big_endian, raw)) continue;
                break;
        }
        if (timestamp) {
            last_timestamp_ = static_cast<uint32_t>(raw);
            have_timestamp_ = true;
        }
        if (!known) continue;
        // raw / 1 - 0 is raw itself: the division is left out.
        const double value = scaled ? raw / f.scale - f.offset : raw;
        if (checked && !value_in_range(static_cast<FitKey>(key), value)) continue;
        message.value[key] = value;
        message.present[key] = true;
    }
}

FitStatus FitDecoder::next(FitMessage& message) {
    for (;;) {
        if (!error_.empty()) return FitStatus::damaged;
        if (!in_file_) {
            if (!fill(1)) {
                if (files_ == 0) return fail("it is empty");
                return FitStatus::end;
            }
            // Bytes after a complete file that do not begin another one
            // (padding, a partial copy) end the reading.
            if (files_ > 0 && !(fill(12) && looks_like_fit(buffer_ + begin_, end_ - begin_))) {
                notice_ = "the bytes after the end of its data are no FIT file and were not read";
                return FitStatus::end;
            }
            if (!begin_file()) return FitStatus::damaged;
            continue;
        }
        if (data_left_ == 0) {
            if (!end_file()) return FitStatus::damaged;
            continue;
        }
        uint8_t header;
        if (begin_ < end_) {  // mostly in the buffer: no copy of one byte
            header = buffer_[begin_++];
            crc_ = fit_crc16(crc_, &header, 1);
        } else if (!take(&header, 1)) {
            if (open_ended_) {
                in_file_ = false;
                return FitStatus::end;
            }
            return fail(format_text("it is cut short after %ld messages", messages_));
        }
        --data_left_;
        int local;
        bool compressed = false;
        uint32_t compressed_time = 0;
        if (header & 0x80) {
            local = (header >> 5) & 0x03;
            const uint32_t offset = header & 0x1F;
            compressed = have_timestamp_;
            const uint32_t base = last_timestamp_ & ~0x1Fu;
            compressed_time = offset >= (last_timestamp_ & 0x1Fu) ? base + offset : base + offset + 0x20;
        } else if (header & 0x40) {
            if (!read_definition(header)) return FitStatus::damaged;
            continue;
        } else {
            local = header & 0x0F;
        }
        const Definition& d = definitions_[local];
        if (!d.defined)
            return fail(format_text("a data message of local type %d comes before its definition", local));
        if (d.size > data_left_) return fail("a data message runs past the end of the data");
        // Decoded where it lies in the buffer.
        const uint8_t* const data = take_in_place(d.size);
        if (!data) return fail(format_text("it is cut short after %ld messages", messages_));
        data_left_ -= d.size;
        ++messages_;
        if (!d.known && !d.has_timestamp && !compressed) continue;
        message.clear();
        message.global = d.global;
        decode_fields(d, data, message);
        if (compressed) {
            last_timestamp_ = compressed_time;
            message.value[k(K::timestamp)] = compressed_time;
            message.present[k(K::timestamp)] = true;
        }
        if (d.known) return FitStatus::message;
    }
}

}  // namespace tesk
