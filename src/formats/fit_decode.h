// The FIT binary format of fitness devices and cycling computers: the file
// header, definition and data messages, compressed timestamps and the CRC,
// decoded as a stream with every length checked against what the file holds.
// Only the messages and fields in the tables of fit_decode.cpp are turned into
// values; all others (developer fields included) are passed over by size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tesk {

// Global message numbers of the messages that carry points and names.
enum class FitMessageKind : uint16_t {
    file_id = 0,
    sport = 12,
    session = 18,
    lap = 19,
    record = 20,
    event = 21,
    location = 29,
    course = 31,
    course_point = 32,
    activity = 34,
    timestamp_correlation = 162,
};

// The fields read from those messages, each already scaled to its unit
// (degrees, metres, m/s, bpm, rpm, watts, degrees Celsius, FIT seconds).
enum class FitKey : uint8_t {
    timestamp,
    latitude,
    longitude,
    altitude,
    enhanced_altitude,
    heart_rate,
    cadence,
    distance,
    speed,
    enhanced_speed,
    power,
    temperature,
    event,
    event_type,
    sport,
    start_time,
    file_type,
    time_created,
    point_type,
    symbol,
    system_timestamp,
    count
};
inline constexpr int kFitKeyCount = static_cast<int>(FitKey::count);

// FIT file types (file_id.type) the reader tells apart.
inline constexpr int kFitFileActivity = 4;
inline constexpr int kFitFileCourse = 6;
// event.event and event.event_type values of the timer.
inline constexpr int kFitEventTimer = 0;
inline constexpr int kFitEventStart = 0;
inline constexpr int kFitEventStop = 1;
inline constexpr int kFitEventStopAll = 4;
// FIT times below this are seconds since the device was switched on.
inline constexpr double kFitFirstAbsoluteTime = 0x10000000;

// Seconds from the FIT epoch (1989-12-31 00:00:00 UTC) to 1970-01-01.
inline constexpr int64_t kFitEpochToUnix = 631065600;

// One data message of a known kind with the known fields it held. A field
// that was missing or held its base type's invalid marker is absent.
struct FitMessage {
    uint16_t global = 0;
    double value[kFitKeyCount] = {};
    bool present[kFitKeyCount] = {};
    std::string name;         // course.name, course_point.name, location.name
    std::string description;  // location.description

    bool has(FitKey key) const { return present[static_cast<int>(key)]; }
    double get(FitKey key) const { return value[static_cast<int>(key)]; }
    bool is(FitMessageKind kind) const { return global == static_cast<uint16_t>(kind); }
    void clear();
};

// A FIT time (seconds since 1989-12-31) as seconds since 1970.
inline int64_t fit_time_to_unix(double fit_seconds) { return static_cast<int64_t>(fit_seconds) + kFitEpochToUnix; }

// CRC-16 of the FIT format (polynomial 0xA001, reflected, start 0), carried on
// over more bytes.
uint16_t fit_crc16(uint16_t crc, const void* data, std::size_t size);

// Whether the bytes begin like a FIT file (header size 12 or 14, ".FIT").
bool looks_like_fit(const uint8_t* bytes, std::size_t size);

enum class FitStatus {
    message,  // next() filled in a message
    end,      // the file ended where its header and CRC say it does
    damaged,  // error() says what is wrong; nothing more is read
};

// Reads a FIT file (and files chained after it) message by message.
class FitDecoder {
public:
    explicit FitDecoder(std::FILE* file);
    FitStatus next(FitMessage& message);
    // What made the file damaged; "" while it is not.
    const std::string& error() const { return error_; }
    // A problem found on the way that did not stop the reading (a wrong CRC);
    // "" when there was none.
    const std::string& warning() const { return warning_; }
    // Something passed over that is no damage (bytes after the last file);
    // "" when there was none.
    const std::string& notice() const { return notice_; }
    long messages_read() const { return messages_; }

private:
    struct FieldDef {
        uint8_t number, size, base;
        int8_t key;  // FitKey, or -1 (not read); -2 name, -3 description
        uint8_t read;  // how its first element is read: a kind of fit_decode.cpp
        bool scaled;   // scale or offset differ from 1 and 0
        bool checked;  // the value has a range to check
        uint16_t at;   // where the field begins in a data message
        uint32_t invalid;  // the raw value that marks "no value", for the kinds read directly
        double scale, offset;  // value = raw / scale - offset
    };
    struct Definition {
        bool defined = false;
        bool big_endian = false;
        bool known = false;  // a message kind of the table
        uint16_t global = 0;
        uint16_t field_count = 0;
        uint32_t size = 0;  // bytes of a data message, developer fields included
        bool has_timestamp = false;
        // The fields decoded, in their order (the others are only passed over).
        uint16_t read_count = 0;
        FieldDef fields[255];
    };

    bool fill(std::size_t want);
    bool take(void* out, std::size_t n);
    // Takes n bytes (at most the buffer's size) into the CRC and gives them
    // where they lie in the buffer, valid until the next read; nullptr when
    // the file ends first.
    const uint8_t* take_in_place(std::size_t n);
    bool begin_file();
    bool end_file();
    bool read_definition(uint8_t header);
    void decode_fields(const Definition& d, const uint8_t* data, FitMessage& message);
    FitStatus fail(std::string text);

    std::FILE* file_;
    uint8_t buffer_[1 << 16];
    std::size_t begin_ = 0, end_ = 0;
    bool eof_ = false;

    uint16_t crc_ = 0;
    uint64_t data_left_ = 0;  // bytes of records left in the current file
    bool in_file_ = false;
    bool open_ended_ = false;  // the header gave no data size: read to the end
    uint32_t last_timestamp_ = 0;
    bool have_timestamp_ = false;
    long messages_ = 0;
    long files_ = 0;
    std::string error_, warning_, notice_;
    Definition definitions_[16];
};

}  // namespace tesk
