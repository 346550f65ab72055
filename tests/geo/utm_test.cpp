/*
 * Checks conversions between latitude/longitude and UTM or UPS grid positions against a table of
 * reference points, by round trips measured in metres, and at the edges of zones, bands and poles.
 * utm_forward gives a zone, a band letter, an easting and a northing; is_southern_band turns the
 * letter into the flag utm_inverse needs, and zone 0 stands for the polar caps. The tests share
 * only constant ellipsoids and helpers, so their order does not matter. Meridian arcs and great
 * circle distances are checked last.
 */
#include "geo/utm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tesk {
namespace {

// The default Ellipsoid has to be WGS-84, since the reference table and the quadrant length are
// compared with it.
const Ellipsoid kWgs84{};
// The second value is the flattening itself, so the usual inverse flattening is written as 1 / x.
const Ellipsoid kClarke1866{6378206.4, 1 / 294.9786982};
const Ellipsoid kInternational{6378388.0, 1 / 297.0};

// Metres between two positions, for comparisons (longitude differences taken
// modulo 360 so that 180 and -180 are the same meridian).
double metres_apart(double lat1, double lon1, double lat2, double lon2) {
    // The 540 is a half turn plus a full one: it keeps the fmod argument positive for longitudes
    // within 180 degrees of zero. From 179.5 to -179.5 the sum is 181, which leaves 1 degree and
    // not -359.
    double dlon = std::fmod(lon2 - lon1 + 540.0, 360.0) - 180.0;
    const double north = (lat2 - lat1) * 111320.0;
    // A degree of longitude shrinks with the cosine of the latitude. This flat measure suits only
    // points close together, which is all a round trip needs.
    const double east = dlon * 111320.0 * std::cos(lat1 * M_PI / 180);
    return std::hypot(north, east);
}

struct ReferencePoint {
    double latitude, longitude;
    int zone;
    bool southern;
    double easting, northing;
    std::string line;
};

// A file that cannot be opened ends the loop at once and gives an empty list, so the caller must
// check for that.
std::vector<ReferencePoint> read_reference() {
    std::ifstream in(std::string(TESK_TEST_DATA) + "/geo/utm_reference.txt");
    std::vector<ReferencePoint> points;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        ReferencePoint p;
        std::string hemisphere;
        s >> p.latitude >> p.longitude >> p.zone >> hemisphere >> p.easting >> p.northing;
        // Only a lone lower-case "s" marks the south; any other word counts as north.
        p.southern = hemisphere == "s";
        p.line = line;
        points.push_back(p);
    }
    return points;
}

// The reference table was made with GeographicLib's GeoConvert (exact
// projections); the series agree with it to a few millimetres.
TEST(UtmReference, ForwardAndInverseAgreeWithGeoConvert) {
    const auto points = read_reference();
    ASSERT_FALSE(points.empty()) << "utm_reference.txt not found";
    // These flags prove that the table really reached both polar caps and a southern UTM zone;
    // without them a shortened table could pass unnoticed.
    bool saw_ups_north = false, saw_ups_south = false, saw_utm_south = false;
    for (const auto& p : points) {
        SCOPED_TRACE(p.line);
        const UtmPosition utm = utm_forward(p.latitude, p.longitude, kWgs84);
        EXPECT_EQ(utm.zone, p.zone);
        EXPECT_NEAR(utm.easting, p.easting, 0.1);
        EXPECT_NEAR(utm.northing, p.northing, 0.1);
        EXPECT_EQ(is_southern_band(utm.band), p.southern);
        if (p.zone == 0) {
            // In the caps the letter also tells the side of the Greenwich meridian: A and B in the
            // south, Y and Z in the north, the second of each pair from longitude 0 eastwards.
            EXPECT_EQ(utm.zone_text, std::string("00") + (p.southern ? (p.longitude >= 0 ? 'B' : 'A')
                                                                      : (p.longitude >= 0 ? 'Z' : 'Y')));
            (p.southern ? saw_ups_south : saw_ups_north) = true;
        } else if (p.southern) {
            saw_utm_south = true;
        }

        // The inverse starts from the grid numbers of the table, not from the forward result, so
        // equal and opposite errors in the two directions cannot hide each other.
        const GeoPosition back = utm_inverse(p.zone, p.southern, p.easting, p.northing, kWgs84);
        EXPECT_LT(std::fabs(back.latitude - p.latitude) * 111320.0, 0.1);
        // At a pole every longitude names the same point, so only the latitude is compared there.
        if (std::fabs(p.latitude) < 90) {
            EXPECT_LT(metres_apart(p.latitude, p.longitude, back.latitude, back.longitude), 0.1);
        }
    }
    EXPECT_TRUE(saw_ups_north && saw_ups_south && saw_utm_south);
}

TEST(Utm, RoundTripWithinAMillimetreInsideTheZone) {
    for (const Ellipsoid& e : {kWgs84, kClarke1866, kInternational}) {
        for (double lat = -80; lat <= 84; lat += 4.1) {
            // Across the whole zone 33 (12 E to 18 E), edges included.
            for (double lon = 12.0; lon < 18.0; lon += 0.37) {
                SCOPED_TRACE(std::to_string(lat) + " " + std::to_string(lon));
                const UtmPosition utm = utm_forward(lat, lon, e);
                // (12 + 180) / 6 + 1 is 33. Longitude 18 is left out because it already belongs to
                // zone 34.
                ASSERT_EQ(utm.zone, 33);
                const GeoPosition back = utm_inverse(utm.zone, is_southern_band(utm.band), utm.easting, utm.northing, e);
                EXPECT_LT(metres_apart(lat, lon, back.latitude, back.longitude), 0.001);
            }
        }
    }
}

TEST(Utm, UpsRoundTripOnBothCaps) {
    // The first and fourth latitudes lie just past the UTM limits of 84 and -80, where the polar
    // projection takes over.
    for (double lat : {84.0001, 86.0, 89.5, -80.0001, -83.0, -89.99}) {
        for (double lon = -180; lon < 180; lon += 17.5) {
            SCOPED_TRACE(std::to_string(lat) + " " + std::to_string(lon));
            const UtmPosition utm = utm_forward(lat, lon, kClarke1866);
            ASSERT_EQ(utm.zone, 0);
            const GeoPosition back = utm_inverse(0, is_southern_band(utm.band), utm.easting, utm.northing, kClarke1866);
            EXPECT_LT(metres_apart(lat, lon, back.latitude, back.longitude), 0.001);
        }
    }
}

TEST(Utm, ZoneEdges) {
    struct Case {
        double longitude;
        int zone;
    };
    // A zone owns its west edge, so 6.0 is already in zone 32. 180.0 is the exception and stays in
    // zone 60, while -540.0 wraps to -180 and 181.0 to -179, both in zone 1.
    const Case cases[] = {
        {-180.0, 1}, {-174.0001, 1}, {-174.0, 2},  {-0.0001, 30}, {0.0, 31},   {5.9999, 31},
        {6.0, 32},   {179.9, 60},    {179.9999, 60}, {180.0, 60}, {-540.0, 1}, {181.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.longitude);
        EXPECT_EQ(utm_zone(c.longitude), c.zone);
    }
    // 180 E is zone 60's east edge, 3 degrees east of its central meridian;
    // it reads back as 180 (or -180, the same meridian).
    const UtmPosition edge = utm_forward(10.0, 180.0, kWgs84);
    EXPECT_EQ(edge.zone_text, "60P");
    const UtmPosition mirror = utm_forward(10.0, 174.0, kWgs84);
    // 174 is the west edge of zone 60 and 180 its east edge, so their eastings must lie equally
    // far from the 500000 of the central meridian, 177.
    EXPECT_NEAR(edge.easting - 500000.0, 500000.0 - mirror.easting, 1e-6);
    const GeoPosition back = utm_inverse(60, false, edge.easting, edge.northing, kWgs84);
    EXPECT_LT(metres_apart(10.0, 180.0, back.latitude, back.longitude), 0.001);
}

TEST(Utm, BandEdges) {
    struct Case {
        double latitude;
        std::string zone_text;
    };
    // At longitude 0 (zone 31) and -0.5 (zone 30, for the UPS letters).
    const Case cases[] = {
        {-80.0, "31C"},   {-72.0001, "31C"}, {-72.0, "31D"}, {-0.0001, "31M"}, {-0.0, "31N"},
        {0.0, "31N"},     {8.0, "31P"},      {40.0, "31T"},  {71.9999, "31W"}, {72.0, "31X"},
        {80.0, "31X"},    {84.0, "31X"},     {84.0001, "00Z"}, {-80.0001, "00B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latitude);
        EXPECT_EQ(utm_forward(c.latitude, 0.0, kWgs84).zone_text, c.zone_text);
    }
    EXPECT_EQ(utm_forward(84.0001, -0.5, kWgs84).zone_text, "00Y");
    EXPECT_EQ(utm_forward(-80.0001, -0.5, kWgs84).zone_text, "00A");
    // No I and no O among the letters.
    for (double lat = -80; lat <= 84; lat += 0.5) {
        const char band = utm_band(lat);
        EXPECT_NE(band, 'I');
        EXPECT_NE(band, 'O');
        // Steps of 0.5 are exact in binary, so the loop meets 0 itself, which must count as north.
        EXPECT_EQ(is_southern_band(band), lat < 0) << lat;
    }
}

TEST(Utm, EquatorAndSouthernNorthings) {
    const UtmPosition origin = utm_forward(0.0, 3.0, kWgs84);
    // 3 E is the central meridian of zone 31, so the easting is exactly the false easting and can
    // be compared without a tolerance.
    EXPECT_EQ(origin.easting, 500000.0);
    EXPECT_EQ(origin.northing, 0.0);
    EXPECT_FALSE(std::signbit(utm_forward(-0.0, 3.0, kWgs84).northing));  // prints 0.0, not -0.0

    const UtmPosition south = utm_forward(-33.9, 18.4, kWgs84);
    // Southern northings count down from 10000000 at the equator; 33.9 degrees is roughly 3750 km,
    // which leaves about 6250000.
    EXPECT_LT(south.northing, 10000000.0);
    EXPECT_GT(south.northing, 6000000.0);
    const GeoPosition back = utm_inverse(south.zone, true, south.easting, south.northing, kWgs84);
    EXPECT_NEAR(back.latitude, -33.9, 1e-8);
    EXPECT_NEAR(back.longitude, 18.4, 1e-8);
}

TEST(Utm, UpsAxesAndPole) {
    // Directly west of the north pole: x < 0, y = 0, longitude -90.
    const GeoPosition west = utm_inverse(0, false, 1500000.0, 2000000.0, kWgs84);
    // The pole lies at 2000000, 2000000 on the polar grid, so this easting is 500 km to its west.
    EXPECT_DOUBLE_EQ(west.longitude, -90.0);
    EXPECT_GT(west.latitude, 84.0);
    const GeoPosition east_south = utm_inverse(0, true, 2500000.0, 2000000.0, kWgs84);
    EXPECT_DOUBLE_EQ(east_south.longitude, 90.0);
    EXPECT_LT(east_south.latitude, -80.0);
    // Grid north from the north pole is 180 E, from the south pole 0.
    EXPECT_NEAR(utm_inverse(0, false, 2000000.0, 2500000.0, kWgs84).longitude, 180.0, 1e-12);
    EXPECT_NEAR(utm_inverse(0, true, 2000000.0, 2500000.0, kWgs84).longitude, 0.0, 1e-12);

    const GeoPosition pole = utm_inverse(0, true, 2000000.0, 2000000.0, kWgs84);
    // No direction exists at the pole itself; longitude 0 is the agreed answer.
    EXPECT_DOUBLE_EQ(pole.latitude, -90.0);
    EXPECT_DOUBLE_EQ(pole.longitude, 0.0);
}

TEST(Utm, NonsenseGridNumbersGiveFinitePositions) {
    const double values[] = {0.0, -1e7, 1e9, 1e300, -1e300};
    for (int zone : {0, 1, 31, 60, 61, 99, -5}) {
        for (double e : values) {
            for (double n : values) {
                for (bool southern : {false, true}) {
                    const GeoPosition p = utm_inverse(zone, southern, e, n, kWgs84);
                    // Zones out of range and huge numbers need not give a meaningful place, but
                    // neither NaN nor infinity may come out. The latitude is held only to being
                    // finite, the longitude also to its range.
                    EXPECT_TRUE(std::isfinite(p.latitude) && std::isfinite(p.longitude))
                        << zone << " " << e << " " << n;
                    EXPECT_LE(std::fabs(p.longitude), 180.0);
                }
            }
        }
    }
}

TEST(Utm, MeridianArcOfTheQuadrant) {
    // The WGS-84 meridian quadrant is 10001965.729 m.
    EXPECT_NEAR(meridian_arc(M_PI / 2, kWgs84), 10001965.729, 0.001);
    EXPECT_EQ(meridian_arc(0, kWgs84), 0.0);
}

TEST(GreatCircle, Distances) {
    // One minute of latitude on the 6367.5 km sphere is 1.00012 nautical miles.
    EXPECT_NEAR(great_circle_distance(45.0, 10.0, 45.0 + 1.0 / 60, 10.0), 1.00012, 0.00001);
    EXPECT_EQ(great_circle_distance(12.0, 34.0, 12.0, 34.0), 0.0);
    // Half way round, and a hair past it by rounding, is still finite.
    const double half = 3438.1749460043193 * M_PI;
    EXPECT_NEAR(great_circle_distance(0, 0, 0, 180), half, 1e-6);
    // The two points are exact opposites. Rounding can push the argument of an inverse
    // trigonometric function just past 1, and the resulting NaN would fail this comparison.
    EXPECT_NEAR(great_circle_distance(33.3, -70.1, -33.3, 109.9), half, 1e-6);
    EXPECT_NEAR(great_circle_distance(0, 179.5, 0, -179.5), 60.0 * 1.00012, 0.001);
}

}  // namespace
}  // namespace tesk
