// The values a fitness device measures with a GPX track point, as Garmin's
// TrackPointExtension holds them (heart rate, cadence, temperature, speed,
// course) and power as Garmin's PowerExtension holds it; read from and
// written to the <extensions> of a point.
#pragma once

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
    void clear();
};

// Where the text of an element (by its name, prefix and all) inside a point
// goes: hr, cad, atemp, speed, course (the extension's, and GPX 1.0's own
// speed and course), PowerInWatts and power; nullptr for any other element.
std::string* gpx_measured_target(GpxMeasuredText& text, std::string_view element_name);

// The values that are numbers, into extras; the others are passed over.
void take_gpx_measured(const GpxMeasuredText& text, RecordExtras& extras);

// The <extensions> of a track point with the measured values of extras,
// indented by indent; nothing when it has none.
void append_gpx_measured(std::string& out, const char* indent, const RecordExtras& extras);

}  // namespace tesk
