#include "store/record_layout.h"

#include <iterator>
#include <vector>

namespace tesk {

namespace {

using R = CurrentRecord;
constexpr uint8_t kListed = kInWaypoint | kInRoutePoint;

constexpr StoredField small(uint8_t in, int16_t R::*member, uint8_t rules = kPlain) {
    return {in, StoredType::small, rules, member};
}
constexpr StoredField byte(uint8_t in, uint8_t R::*member, uint8_t rules = kPlain) {
    return {in, StoredType::byte, rules, nullptr, member};
}
constexpr StoredField whole(uint8_t in, int32_t R::*member, uint8_t rules = kPlain) {
    return {in, StoredType::whole, rules, nullptr, nullptr, member};
}
constexpr StoredField real(uint8_t in, float R::*member) {
    return {in, StoredType::real, kPlain, nullptr, nullptr, nullptr, member};
}
constexpr StoredField text(uint8_t in, std::string R::*member, uint8_t rules = kPlain) {
    return {in, StoredType::text, rules, nullptr, nullptr, nullptr, nullptr, member};
}
constexpr StoredField subclass(uint8_t in, std::array<uint8_t, 13> R::*member, uint8_t rules) {
    return {in, StoredType::subclass, rules, nullptr, nullptr, nullptr, nullptr, nullptr, member};
}

const StoredField kStoredFields[] = {
    // Street Atlas display attributes of waypoints and route points.
    small(kListed, &R::sa_object),
    small(kListed, &R::object_size),
    small(kListed, &R::object_color),
    small(kListed, &R::text_size),
    small(kListed, &R::text_color),
    small(kListed, &R::text_alignment),
    // The circle of a proximity waypoint.
    real(kInProximity, &R::proximity_distance),
    small(kInProximity, &R::prox_outline),
    small(kInProximity, &R::prox_fill),
    small(kInProximity, &R::prox_line_color),
    small(kInProximity, &R::prox_line_width),
    small(kInProximity, &R::prox_fill_color),
    small(kInProximity, &R::prox_line_style),
    small(kListed | kInProximity, &R::symbol),
    small(kListed | kInProximity, &R::display),
    small(kListed | kInProximity, &R::sa_text_mask),
    // Garmin waypoint details.
    byte(kListed, &R::waypoint_class),
    text(kListed, &R::facility, kOutputCharset),
    text(kListed, &R::city, kOutputCharset),
    text(kListed, &R::state, kOutputCharset),
    text(kListed, &R::country_code),
    small(kInRoutePoint, &R::route_line_color),
    small(kInRoutePoint, &R::route_line_width),
    small(kInRoutePoint, &R::route_line_style),
    whole(kListed, &R::sa6_value, kZeroWhenMissing),
    byte(kListed, &R::color, kZeroWhenMissing),
    // Street Atlas "SPW" points: the ident they stand for and, on route
    // points, their link and Garmin details.
    text(kListed, &R::spw_ident, kOnlySpw | kOutputCharset | kCommentWhenMissing),
    text(kInRoutePoint, &R::spw_link, kOnlySpw),
    byte(kInRoutePoint, &R::waypoint_class, kOnlySpw),
    subclass(kInRoutePoint, &R::subclass, kOnlySpw),
    // Track points: their line and their date.
    small(kInTrackPoint, &R::track_line_color),
    small(kInTrackPoint, &R::track_line_width),
    small(kInTrackPoint, &R::track_line_style),
    text(kInTrackPoint, &R::date_text, kDateText),
};

}  // namespace

std::span<const StoredField> stored_fields() { return {std::begin(kStoredFields), std::end(kStoredFields)}; }

std::span<const StoredField> stored_fields_of(uint8_t in) {
    static const auto kByKind = [] {
        std::array<std::vector<StoredField>, 4> by_kind;
        for (std::size_t bit = 0; bit < by_kind.size(); ++bit)
            for (const StoredField& f : kStoredFields)
                if (f.in & (1u << bit)) by_kind[bit].push_back(f);
        return by_kind;
    }();
    for (std::size_t bit = 0; bit < kByKind.size(); ++bit)
        if (in == (1u << bit)) return kByKind[bit];
    return {};
}

}  // namespace tesk
