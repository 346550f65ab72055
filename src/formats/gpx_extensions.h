// The values measured with a GPX track point: what a receiver says of its
// fix (GPX's own geoidheight, fix, sat, hdop, vdop, pdop), and what a
// fitness device measures, as Garmin's TrackPointExtension holds it (heart
// rate, cadence, temperature, speed, course) and power as Garmin's
// PowerExtension holds it in the <extensions> of a point.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "store/extras.h"

namespace tesk {

// The namespace declarations the root element needs for the extensions
// written, as attributes with their leading blank.
inline constexpr const char* kGpxExtensionNamespaces =
    " xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\""
    " xmlns:gpxpx=\"http://www.garmin.com/xmlschemas/PowerExtension/v1\"";

// The texts of one point's measured values as the reader gathers them.
struct GpxMeasuredText {
    std::string heart_rate, cadence, temperature, speed, course, power;
    std::string geoid_height, fix, satellites, hdop, vdop, pdop;
    // Whether any text was asked for since the last clear: the points of most
    // files measure nothing, and then neither clear nor take has work to do.
    bool gathered = false;
    void clear();
};

// Where the text of an element (by its name, prefix and all) inside a point
// goes: geoidheight, fix, sat, hdop, vdop, pdop, hr, cad, atemp, speed,
// course (the extension's, and GPX 1.0's own speed and course), PowerInWatts
// and power; nullptr for any other element.
std::string* gpx_measured_target(GpxMeasuredText& text, std::string_view element_name);

// The values that are numbers, into extras; the others are passed over.
void take_gpx_measured(const GpxMeasuredText& text, RecordExtras& extras);

// Decimals of the degrees of a point's lat and lon: six, as a record keeps
// them, or nine for a point that holds its exact position.
inline int gpx_degree_decimals(const RecordExtras& extras) { return std::isnan(extras.exact_latitude) ? 6 : 9; }

// The <geoidheight> of a point, which follows its <time>.
void append_gpx_geoid_height(std::string& out, const char* indent, const RecordExtras& extras);

// What follows every other element of a track point: <fix>, <sat> and the
// DOPs, then the <extensions> with the measured values of extras, indented
// by indent; nothing when it has none of them.
void append_gpx_measured(std::string& out, const char* indent, const RecordExtras& extras);

}  // namespace tesk
