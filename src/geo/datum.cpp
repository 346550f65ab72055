#include "geo/datum.h"

namespace tesk {

DatumPair datum_pair;

DatumEntry lookup_datum(std::string_view name) {
    DatumEntry entry;
    entry.name = std::string(name);
    return entry;
}

void set_datum_pair(std::string_view input_name, std::string_view selected_name) {
    datum_pair.input.name = lookup_datum(input_name).name;
    datum_pair.selected.name = lookup_datum(selected_name).name;
}

LatLon molodensky_shift(double latitude, double longitude) { return {latitude, longitude}; }

void shift_position(std::string_view) {}

void list_datums() {}

}  // namespace tesk
