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

constexpr MeasuredElement kElements[] = {
    {"hr", &GpxMeasuredText::heart_rate, &RecordExtras::heart_rate},
    {"cad", &GpxMeasuredText::cadence, &RecordExtras::cadence},
    {"atemp", &GpxMeasuredText::temperature, &RecordExtras::temperature},
    {"speed", &GpxMeasuredText::speed, &RecordExtras::speed},
    {"course", &GpxMeasuredText::course, &RecordExtras::course},
    {"PowerInWatts", &GpxMeasuredText::power, &RecordExtras::power},
    {"power", &GpxMeasuredText::power, &RecordExtras::power},
};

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
    for (const MeasuredElement& e : kElements) (this->*(e.text)).clear();
}

std::string* gpx_measured_target(GpxMeasuredText& text, std::string_view element_name) {
    if (const std::size_t colon = element_name.rfind(':'); colon != std::string_view::npos)
        element_name.remove_prefix(colon + 1);
    for (const MeasuredElement& e : kElements)
        if (e.name == element_name) return &(text.*(e.text));
    return nullptr;
}

void take_gpx_measured(const GpxMeasuredText& text, RecordExtras& extras) {
    for (const MeasuredElement& e : kElements) {
        const std::string& t = text.*(e.text);
        double value;
        if (!t.empty() && parse_number(t, value) && std::isfinite(value)) extras.*(e.value) = value;
    }
}

void append_gpx_measured(std::string& out, const char* indent, const RecordExtras& x) {
    const bool power = !std::isnan(x.power);
    const bool tpx = !std::isnan(x.temperature) || !std::isnan(x.heart_rate) || !std::isnan(x.cadence) ||
                     !std::isnan(x.speed) || !std::isnan(x.course);
    if (!power && !tpx) return;
    const std::string inner = std::string(indent) + "  ";
    const std::string values = inner + "  ";
    out += indent;
    out += "<extensions>\n";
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
