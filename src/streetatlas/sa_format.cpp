#include "streetatlas/sa_format.h"

#include <cmath>
#include <cstring>

#include "base/run_steps.h"

namespace tesk {

StreetAtlasState street_atlas;

namespace {

constexpr int64_t kSaZero = int64_t{1} << 31;
constexpr double kSaUnitsPerDegree = 8388607.0;
constexpr double kSaDegreesPerUnit = 1.1920930376163766e-07;  // 1 / 8388607
// Nautical miles per radian of arc (minutes of arc), and the reader's metres
// per nautical mile.
constexpr double kMilesPerRadian = 3438.1749460043193;
constexpr double kMetresPerMile = 1855.322236;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// The display block of a new map: a 2x2 matrix of doubles, 39 words of layout
// values and the names of the two line-pattern files.
constexpr uint16_t kDisplayWords[39] = {32767, 1,    1,     0,    0,    10000, 10000, 1,    1,     6500,
                                        6500,  9700, 9700,  1,    1,    200,   200,   9700, 800,   1,
                                        1,     0,    0,     7500, 10000, 1,     1,     7500, 0,     10000,
                                        10000, 1,    1,     200,  200,  7200,  800,   4,    1};

constexpr uint8_t kBlockBytes[18] = {0x01, 0x00, 0xFF, 0x3F, 0x00, 0x00, 0x03, 0x00, 0x00,
                                     0x00, 0x01, 0x00, 0x01, 0x00, 0xFF, 0x3F, 0x00, 0x00};

constexpr uint16_t kRouteSectionWords[22] = {3,      0, 1, 1, 0x3FFF, 0, 0x0102, 0, 10, 0, 1,
                                             1, 0x7FFF, 0, 10, 0, 1, 1, 0x7FFF, 0, 0,      0x009F};

void put_f64_at(uint8_t* bytes, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

SaHeaderTemplate default_sa_header() {
    SaHeaderTemplate h;
    uint8_t* d = h.display.data();
    const double matrix[4] = {1.0, 0.0, 0.0, 1.0};
    for (int i = 0; i < 4; ++i) put_f64_at(d + 8 * i, matrix[i]);
    for (int i = 0; i < 39; ++i) put_u16_at(d + 32 + 2 * i, kDisplayWords[i]);
    for (int k = 0; k < 2; ++k) {
        uint8_t* name = d + 110 + 10 * k;
        name[0] = 9;
        std::memcpy(name + 1, "chain.chn", 9);
    }
    put_u16_at(d + 130, 1);
    put_u16_at(d + 132, 1);
    std::memcpy(h.block.data(), kBlockBytes, sizeof kBlockBytes);
    return h;
}

std::array<uint8_t, kSaRouteSectionHeaderSize> default_sa_route_section_header() {
    std::array<uint8_t, kSaRouteSectionHeaderSize> bytes{};
    for (int i = 0; i < 22; ++i) put_u16_at(bytes.data() + 2 * i, kRouteSectionWords[i]);
    return bytes;
}

void put_u16_at(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}


double sa_to_degrees(uint32_t value) { return static_cast<double>(kSaZero - int64_t{value}) * kSaDegreesPerUnit; }

uint32_t degrees_to_sa(double degrees) {
    const double scaled = degrees * kSaUnitsPerDegree;
    // Values far outside the globe (from damaged input) are clamped before the
    // conversion, which would otherwise be undefined; the word wraps like any
    // 32-bit value.
    int64_t units = 0;
    if (std::isnan(scaled))
        units = 0;
    else if (scaled >= 4.0e18)
        units = int64_t{4000000000000000000};
    else if (scaled <= -4.0e18)
        units = -int64_t{4000000000000000000};
    else
        units = static_cast<int64_t>(scaled);  // truncation toward zero
    return static_cast<uint32_t>(static_cast<uint64_t>(kSaZero - units));
}

double sa_distance_metres(double lat1, double lon1, double lat2, double lon2) {
    const double p1 = lat1 * kRadiansPerDegree, p2 = lat2 * kRadiansPerDegree;
    const double dlat = p2 - p1;
    const double dlon = (lon2 - lon1) * kRadiansPerDegree;
    const double s1 = std::sin(dlat / 2), s2 = std::sin(dlon / 2);
    double h = s1 * s1 + std::cos(p1) * std::cos(p2) * s2 * s2;
    if (h > 1) h = 1;  // rounding near antipodes
    if (h < 0) h = 0;
    return 2 * std::asin(std::sqrt(h)) * kMilesPerRadian * kMetresPerMile;
}

void reset_street_atlas_state() { street_atlas = StreetAtlasState{}; }

namespace {
const RunResetStep reset_at_start{&reset_street_atlas_state};
}  // namespace

}  // namespace tesk
