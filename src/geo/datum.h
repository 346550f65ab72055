// Datums: the built-in table, the datum file "tkdatums.txt", the active pair
// (input datum, selected datum) and the Molodensky shift between them.
#pragma once

#include <string>
#include <string_view>

namespace tesk {

struct DatumEntry {
    std::string name;
    double delta_a = 0;  // metres: WGS-84 semi-major axis minus the datum's
    double delta_f = 0;  // WGS-84 flattening minus the datum's, times 1e4
    double dx = 0, dy = 0, dz = 0;  // metres, datum to WGS-84
};

struct DatumSlot {
    std::string name;
    double a = 6378137.0;
    double f = 0.0033528106647474805;
    double dx = 0, dy = 0, dz = 0;
};

struct DatumPair {
    DatumSlot input;
    DatumSlot selected;
    double delta_a = 0, delta_f = 0, delta_x = 0, delta_y = 0, delta_z = 0;
};

extern DatumPair datum_pair;

// Never fails: an unknown name is reported and gives WGS-84.
DatumEntry lookup_datum(std::string_view name);
void set_datum_pair(std::string_view input_name, std::string_view selected_name);
struct LatLon {
    double latitude;
    double longitude;
};
LatLon molodensky_shift(double latitude, double longitude);
// Unless name is exactly "WGS-84", converts the current record's position from
// the input datum to the selected datum.
void shift_position(std::string_view name);
// -y 1: prints the built-in table.
void list_datums();

}  // namespace tesk
