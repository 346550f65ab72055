// The satellite almanac of a Garmin receiver: the D500/D501 records on the
// wire, the text listing of "-i G45A" and the reading of such a listing back
// into the 32 records an almanac upload sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tesk {

// GPS satellites have PRN numbers 1 to 32; an upload always sends 32 records.
inline constexpr int kAlmanacSatellites = 32;

// Record sizes on the wire: D500 without, D501 with the health byte.
inline constexpr std::size_t kD500Size = 42;
inline constexpr std::size_t kD501Size = 43;

// One satellite's almanac (D500 fields, and D501's health).
struct AlmanacRecord {
    int16_t week = -1;  // week number; negative: no usable almanac for this satellite
    float time_of_applicability = 0;  // seconds
    float af0 = 0;                    // clock correction, seconds
    float af1 = 0;                    // clock drift, seconds per second
    float eccentricity = 0;
    float sqrt_a = 0;                 // square root of the semi-major axis, m^1/2
    float mean_anomaly = 0;           // radians
    float argument_of_perigee = 0;    // radians
    float right_ascension = 0;        // at the time of applicability, radians
    float right_ascension_rate = 0;   // radians per second
    float inclination = 0;            // radians
    uint8_t health = 0;               // D501 only
};

// Whether the almanac data type is one this program reads and writes.
inline bool almanac_type_supported(int data_type) { return data_type == 500 || data_type == 501; }

// Decodes a D500 or D501 record; false when the data is shorter than the
// layout (nothing is read past the end) or the type is neither.
bool decode_almanac(const uint8_t* data, std::size_t size, int data_type, AlmanacRecord& record);

// The data bytes of a D500 (42) or D501 (43) record.
std::vector<uint8_t> encode_almanac(const AlmanacRecord& record, int data_type);

// The listing of one satellite as "-i G45A" prints it (lines end in LF); the
// first record of a listing has no blank line before it.
std::string almanac_listing(const AlmanacRecord& record, int prn, int data_type, bool first);

// A listing of 32 satellites is some 20 kB; a file far larger is none.
inline constexpr std::size_t kMaxAlmanacListing = 1 << 20;

// One record of an almanac upload, with the trace label that says why it is sent.
struct AlmanacUploadRecord {
    AlmanacRecord record;
    const char* label;  // "Almanac Record good", "Almanac Record Dummy", "Almanac record rest"
};

// Reads an almanac listing (as almanac_listing writes it, LF or CR LF lines)
// into the 32 records to send, in PRN order: the satellites of the file, a
// record with week -1 for every PRN the file skips and for every PRN after
// its last one. A satellite whose health is not 0 is sent with week -1.
// Returns "" on success, otherwise a message naming the line at fault; on
// failure `records` is left empty, so that nothing at all is sent.
std::string read_almanac_listing(std::string_view text, std::vector<AlmanacUploadRecord>& records);

}  // namespace tesk
