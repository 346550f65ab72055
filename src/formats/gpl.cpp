#include "formats/gpl.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "base/output.h"
#include "base/io.h"
#include "base/run_state.h"
#include "base/skip_report.h"
#include "formats/ozi_common.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "text/text_reader.h"

namespace tesk {

namespace {

// Record layout, little-endian:
//   0  i32  status (written as 3, ignored on reading)
//   4  i32  written as 0
//   8  f64  latitude, degrees, north positive
//  16  f64  longitude, degrees, east positive
//  24  24 bytes written as zeros (other programs keep altitude, heading and speed there)
//  48  i32  time, seconds since 1970-01-01 00:00:00 UTC
//  52  i32  written as 0
constexpr std::size_t kRecordSize = 56;
constexpr std::size_t kLatitudeOffset = 8;
constexpr std::size_t kLongitudeOffset = 16;
constexpr std::size_t kTimeOffset = 48;
constexpr int32_t kStatusWritten = 3;

// The record time is UTC, as every stored time is.
std::string utc_date_text(int32_t unix_seconds) {
    const std::time_t t = unix_seconds;
    std::tm utc{};
    if (!::gmtime_r(&t, &utc)) return kGarminEpochText;
    return date_text_of(utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace

void read_gpl(Session& session) {
    CurrentRecord& current = session.record;
    if (!run.input_file) return;
    uint8_t record[kRecordSize];
    // An incomplete last record ends reading without a message.
    while (std::fread(record, 1, kRecordSize, run.input_file) == kRecordSize) {
        ByteReader bytes(record, kRecordSize);
        double latitude = 0, longitude = 0;
        int32_t time = 0;
        bytes.skip(kLatitudeOffset);
        bytes.f64le(latitude);
        bytes.f64le(longitude);
        bytes.skip(kTimeOffset - kLongitudeOffset - 8);
        bytes.i32le(time);
        // Arbitrary bytes give NaN or astronomic values; such records carry no
        // position and are left out rather than stored as nonsense.
        if (!record_position_valid(latitude, longitude)) {
            count_skipped_record();
            continue;
        }
        reset_record_details();
        current.date_text = utc_date_text(time);
        bool no_segment_start = false;  // the points of a .GPL file are one segment
        store_track_point(latitude, longitude, current.date_text, no_segment_start);
    }
}

void write_gpl(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(i, false);
        // The field holds 32 bits: times from 2038-01-19 03:14:08 on do not fit
        // and are written with their low 32 bits.
        const int64_t unix_seconds = static_cast<int64_t>(fields_to_garmin_seconds()) + kUnixToGarminOffset;
        // One 56-byte record: status, 0, latitude, longitude, 24 zero bytes
        // (altitude, speed, heading), the time and 0, all little-endian.
        uint8_t record[kRecordSize] = {};
        put_le32(record, kStatusWritten);
        put_le64(record + kLatitudeOffset, current.latitude);
        put_le64(record + kLongitudeOffset, current.longitude);
        put_le32(record + kTimeOffset, static_cast<uint32_t>(unix_seconds));
        out.write(record, sizeof record);
    }
    out.close();
}

}  // namespace tesk
