// When two stored points are one: the same full name within a metre.
#pragma once

#include <cstddef>
#include <string_view>

namespace tesk {

inline constexpr double kSamePlaceMetres = 1.0;

// A position as a point in space (metres from the earth's centre): the
// straight distance between two of them is, at this range, the distance on
// the ground, with no care for the date line or the poles.
struct Place {
    double x = 0, y = 0, z = 0;
};

Place place_of(double latitude, double longitude);
// Within kSamePlaceMetres of each other.
bool same_place(const Place& a, const Place& b);
// The '!' that ends the name and date of a stored waypoint, route point or
// proximity record (npos when there is none). The comment holds no ';' but
// may hold a '!', so it is the first '!' after the comment.
std::size_t identity_end(std::string_view record);
// The place of a stored waypoint, route point or proximity record (its
// latitude and longitude after the '!'); false when they do not read as numbers.
bool stored_place(std::string_view record, Place& place);

}  // namespace tesk
