// Centre and magnitude (zoom level) of the Street Atlas map, worked out once
// per run from the extent of what the Street Atlas writers may draw, unless
// -c and -m fixed them.
#pragma once

#include <string_view>

namespace tesk {

struct Stores;

// Smallest and largest latitude and longitude met; starts reversed.
struct MapExtent {
    double min_lat = 90, max_lat = -90, min_lon = 180, max_lon = -180;
    // Widens the extent by the position of a stored record (as stored).
    void widen(std::string_view record);
};

// The extent of the stored records that the writers may draw under the
// current output switches.
MapExtent drawable_extent(Stores& stores);
// Sets map_centre_lat, map_centre_lon and map_magnitude from an extent.
void frame_extent(const MapExtent& extent);
// Both, for the run sequence.
void frame_map(Stores& stores);

}  // namespace tesk
