/*
 * Carries a point's measured values, such as heart rate, speed and fix, between GPX elements and
 * the numbers in RecordExtras. On reading, clear empties the texts as a point begins,
 * gpx_measured_target names the string that takes an element's text, and take_gpx_measured turns
 * the texts into numbers once the point ends. One table drives these three steps. On writing, NaN
 * marks a value the record lacks, and its element is left out.
 */
#include "formats/gpx_extensions.h"

#include <cmath>

#include "base/text_helpers.h"
#include "formats/point_records.h"

namespace tesk {

namespace {

struct MeasuredElement {
    std::string_view name;
    std::string GpxMeasuredText::*text;
    double RecordExtras::*value;
};

// Both power names share one text and one value, so loops over the table visit that pair twice,
// with the same result.
constexpr MeasuredElement kElements[] = {
    {"hr", &GpxMeasuredText::heart_rate, &RecordExtras::heart_rate},
    {"cad", &GpxMeasuredText::cadence, &RecordExtras::cadence},
    {"atemp", &GpxMeasuredText::temperature, &RecordExtras::temperature},
    {"speed", &GpxMeasuredText::speed, &RecordExtras::speed},
    {"course", &GpxMeasuredText::course, &RecordExtras::course},
    {"PowerInWatts", &GpxMeasuredText::power, &RecordExtras::power},
    {"power", &GpxMeasuredText::power, &RecordExtras::power},
    {"geoidheight", &GpxMeasuredText::geoid_height, &RecordExtras::geoid_separation},
    {"sat", &GpxMeasuredText::satellites, &RecordExtras::satellites},
    {"hdop", &GpxMeasuredText::hdop, &RecordExtras::hdop},
    {"vdop", &GpxMeasuredText::vdop, &RecordExtras::vdop},
    {"pdop", &GpxMeasuredText::pdop, &RecordExtras::pdop},
    {"fix", &GpxMeasuredText::fix, &RecordExtras::fix},
};

// GPX names the fix "none", "2d", "3d", "dgps" or "pps"; the store keeps 2 and 3.
bool fix_value(std::string_view text, double& value) {
    // Other words return false and leave value unset; "3d" gives '3' - '0' = 3.
    if (text == "2d" || text == "3d") {
        value = text[0] - '0';
        return true;
    }
    return false;
}

void append_value(std::string& out, const std::string& indent, const char* tag, double value, int decimals) {
    out += indent;
    out += '<';
    out += tag;
    out += '>';
    append_fixed(out, value, decimals);
    out += "</";
    out += tag;
    out += ">\n";
}

}  // namespace

void GpxMeasuredText::clear() {
    // Points without measured elements skip the walk over the strings.
    if (!gathered) return;
    for (const MeasuredElement& e : kElements) (this->*(e.text)).clear();
    gathered = false;
}

std::string* gpx_measured_target(GpxMeasuredText& text, std::string_view element_name) {
    // The prefix is cut at the last colon, so "gpxtpx:hr" is looked up as "hr"; case must match.
    if (const std::size_t colon = element_name.rfind(':'); colon != std::string_view::npos)
        element_name.remove_prefix(colon + 1);
    for (const MeasuredElement& e : kElements)
        if (e.name == element_name) {
            // Set before any text arrives, so an empty element counts as gathered too;
            // take_gpx_measured passes over its empty string.
            text.gathered = true;
            return &(text.*(e.text));
        }
    return nullptr;
}

void take_gpx_measured(const GpxMeasuredText& text, RecordExtras& extras) {
    if (!text.gathered) return;
    for (const MeasuredElement& e : kElements) {
        const std::string& t = text.*(e.text);
        double value;
        if (t.empty()) continue;
        // The fix is a word, so its row is told apart by its member pointer. value has no initial
        // value and is read only after a successful conversion.
        const bool number = e.value == &RecordExtras::fix ? fix_value(t, value) : parse_number(t, value);
        // A text that fails leaves the field as it was. Infinity and NaN are refused, as NaN
        // stands for "no value" on writing.
        if (number && std::isfinite(value)) extras.*(e.value) = value;
    }
}

void append_gpx_geoid_height(std::string& out, const char* indent, const RecordExtras& x) {
    if (!std::isnan(x.geoid_separation)) append_value(out, indent, "geoidheight", x.geoid_separation, 1);
}

void append_gpx_measured(std::string& out, const char* indent, const RecordExtras& x) {
    // NaN equals neither number, so an unknown fix writes nothing.
    if (x.fix == 2 || x.fix == 3) {
        out += indent;
        out += x.fix == 2 ? "<fix>2d</fix>\n" : "<fix>3d</fix>\n";
    }
    if (!std::isnan(x.satellites) && x.satellites >= 0) append_value(out, indent, "sat", x.satellites, 0);
    if (!std::isnan(x.hdop)) append_value(out, indent, "hdop", x.hdop, 2);
    if (!std::isnan(x.vdop)) append_value(out, indent, "vdop", x.vdop, 2);
    if (!std::isnan(x.pdop)) append_value(out, indent, "pdop", x.pdop, 2);
    const bool power = !std::isnan(x.power);
    const bool tpx = !std::isnan(x.temperature) || !std::isnan(x.heart_rate) || !std::isnan(x.cadence) ||
                     !std::isnan(x.speed) || !std::isnan(x.course);
    // Without this return, a point with neither group would get an empty extensions element.
    if (!power && !tpx) return;
    // With an indent of 8 blanks, inner has 10 and values 12.
    const std::string inner = std::string(indent) + "  ";
    const std::string values = inner + "  ";
    out += indent;
    out += "<extensions>\n";
    // Power stands beside the TrackPointExtension block, not in it; 250.5 is rounded to 251.
    if (power) append_value(out, inner, "gpxpx:PowerInWatts", std::round(x.power), 0);
    if (tpx) {
        out += inner;
        out += "<gpxtpx:TrackPointExtension>\n";
        // In the order the extension's schema gives them.
        if (!std::isnan(x.temperature)) append_value(out, values, "gpxtpx:atemp", x.temperature, 1);
        if (!std::isnan(x.heart_rate)) append_value(out, values, "gpxtpx:hr", std::round(x.heart_rate), 0);
        if (!std::isnan(x.cadence)) append_value(out, values, "gpxtpx:cad", std::round(x.cadence), 0);
        if (!std::isnan(x.speed)) append_value(out, values, "gpxtpx:speed", x.speed, 3);
        if (!std::isnan(x.course)) append_value(out, values, "gpxtpx:course", x.course, 1);
        out += inner;
        out += "</gpxtpx:TrackPointExtension>\n";
    }
    out += indent;
    out += "</extensions>\n";
}

}  // namespace tesk
