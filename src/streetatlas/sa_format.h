// DeLorme Street Atlas map files (.SA3 to .SA6): the coordinate words, the
// header and route-section templates shared by the reader and the writer, and
// the run-wide state of the Street Atlas subsystem.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tesk {

// The four file kinds; the number is the one the file's extension carries.
enum class SaKind { sa3 = 3, sa4 = 4, sa5 = 5, sa6 = 6 };

inline constexpr uint16_t kSaVersion3 = 0x0100;
inline constexpr uint16_t kSaVersion4 = 0x0102;
inline constexpr std::size_t kSaDisplayBlockSize = 134;
inline constexpr std::size_t kSaRouteSectionHeaderSize = 44;
// Item codes.
inline constexpr uint16_t kSaText = 1, kSaSymbol = 2, kSaNote = 3, kSaLine = 7, kSaArea = 8, kSaCircle = 9;
// Flags word of every item the writer makes.
inline constexpr uint16_t kSaItemFlags = 0x8000;
// Item count and point counts are 16-bit in the file.
inline constexpr long kSaMaxItems = 65535;
inline constexpr long kSaMaxLinePoints = 32767;

// A coordinate word: 2^31 minus the degrees in units of 1/8388607 degree.
// Latitudes are stored north-positive, longitudes west-positive (the callers
// negate longitudes).
double sa_to_degrees(uint32_t value);
uint32_t degrees_to_sa(double degrees);

// Metres of a great circle distance on the Street Atlas reader's sphere.
double sa_distance_metres(double lat1, double lon1, double lat2, double lon2);

// The header as it is written: the values below are the defaults before any
// Street Atlas file is read; reading a file replaces them.
struct SaHeaderTemplate {
    uint16_t version = kSaVersion3;
    std::array<uint8_t, 4> byte_order_mark{0x4D, 0x3C, 0x2B, 0x1A};
    std::string creator;  // kept from the file read; the writer puts its own name
    uint32_t centre_lat = 0x80000000u;
    uint32_t centre_lon = 0x80000000u;
    uint16_t magnitude = 0;
    std::array<uint8_t, kSaDisplayBlockSize> display{};
    uint16_t word_after_display = 0x3FFF;
    std::array<uint8_t, 8> eight_bytes{0x00, 0x00, 0x05, 0x00, 0x00, 0x02, 0x6C, 0x76};
    uint16_t grid = 1;
    std::array<uint8_t, 20> block{};  // its u16 at offset 18 is set per output
};

// The templates of a run in which no Street Atlas file has been read.
SaHeaderTemplate default_sa_header();
std::array<uint8_t, kSaRouteSectionHeaderSize> default_sa_route_section_header();

struct StreetAtlasState {
    SaHeaderTemplate header = default_sa_header();
    // Replaced by the route section of the last .SA4 to .SA6 file read.
    std::array<uint8_t, kSaRouteSectionHeaderSize> route_section_header = default_sa_route_section_header();
    uint16_t item_number = 0;  // next item number, run-wide, never reset between outputs
    int circle_count = 0;      // circles read in the run (names PROX01, PROX02, ...)
    int colour_counter = 0;    // -k: line colour of the last track segment written
};

extern StreetAtlasState street_atlas;

// Back to the defaults of a new run.
void reset_street_atlas_state();

// Length of a route-section point record in this kind of file.
inline std::size_t sa_point_record_size(SaKind kind) { return kind == SaKind::sa6 ? 32 : 28; }

void put_u16_at(uint8_t* bytes, uint16_t value);

}  // namespace tesk
