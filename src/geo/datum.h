// Datums: the built-in table, the datum file "tkdatums.txt", the active pair
// (input datum, selected datum) and the Molodensky shift between them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tesk {

struct CurrentRecord;

// WGS-84 semi-major axis (metres) and flattening (1/298.257223563).
inline constexpr double kWgs84A = 6378137.0;
inline constexpr double kWgs84F = 0.0033528106647474805;

struct DatumEntry {
    std::string name;
    double delta_a = 0;  // metres: WGS-84 semi-major axis minus the datum's
    double delta_f = 0;  // WGS-84 flattening minus the datum's, times 1e4
    double dx = 0, dy = 0, dz = 0;  // metres, datum to WGS-84
};

struct DatumSlot {
    std::string name;
    double a = kWgs84A;
    double f = kWgs84F;
    double dx = 0, dy = 0, dz = 0;
};

struct DatumPair {
    DatumSlot input;
    DatumSlot selected;
    // Differences for a conversion from input to selected.
    double delta_a = 0, delta_f = 0, delta_x = 0, delta_y = 0, delta_z = 0;
    // The datum file, once found; it stays open for the run and is rewound
    // for every lookup. While it has not been found, every lookup searches again.
    std::FILE* datum_file = nullptr;
    // The last lookup_datum knew no datum of the name asked for.
    bool lookup_failed = false;
};

extern DatumPair datum_pair;

inline constexpr const char* kDatumFileName = "tkdatums.txt";

// Never fails: an unknown name is reported and gives WGS-84.
DatumEntry lookup_datum(std::string_view name);
void set_datum_pair(std::string_view input_name, std::string_view selected_name);
// The same with the input datum given as an entry of its own (a datum that
// the table does not hold under that name).
void set_datum_pair(const DatumEntry& input, std::string_view selected_name);
// The name of the built-in entry called name (letter case ignored), as the
// table writes it, or nullptr; nothing is reported and the datum file is not
// searched.
const char* builtin_datum_name(std::string_view name);
struct LatLon {
    double latitude;
    double longitude;
};
LatLon molodensky_shift(double latitude, double longitude);
// Unless name is exactly "WGS-84", converts the current record's position from
// the input datum to the selected datum.
void shift_position(CurrentRecord& current, std::string_view name);
// Converts the current record's position from the input datum to WGS-84, the
// datum the store holds, whatever the selected datum is (the writers convert
// to the selected datum). Readers of files that name their datum use it.
void shift_input_to_wgs84(CurrentRecord& current);
// -y 1: prints the built-in table.
void list_datums();

// Closes the datum file, so that the next lookup searches for it again.
void close_datum_file();
// Closes the datum file (found again on the next lookup) and sets both datums
// back to WGS-84.
void reset_datum_state();

}  // namespace tesk
