// The fixed fields of a stored record after its position, in the order they
// are stored: one table that both the encoding (the push operations) and the
// decoding (for the writers) walk, so that the two can never drift apart.
// Before these fields come the record name, the date and the position; after
// them the altitude and the extras.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "store/record.h"

namespace tesk {

// Which stored records hold a field.
enum StoredIn : uint8_t {
    kInWaypoint = 1,
    kInRoutePoint = 2,
    kInProximity = 4,
    kInTrackPoint = 8,
};

// How a field is kept beyond its value.
enum StoredRule : uint8_t {
    kPlain = 0,
    kZeroWhenMissing = 1,  // a record that ends before the field reads it as 0
    kOnlySpw = 2,          // held only by records whose ident begins with "SPW"
    kOutputCharset = 4,    // text converted to the output's character set when decoded
    kCommentWhenMissing = 8,  // a record that ends before the field reads the comment
    kDateText = 16,        // a date text: its calendar fields follow it when decoded
};

enum class StoredType : uint8_t { small, byte, whole, real, text, subclass };

struct StoredField {
    uint8_t in;     // StoredIn bits
    StoredType type;
    uint8_t rules;  // StoredRule bits
    int16_t CurrentRecord::*small = nullptr;
    uint8_t CurrentRecord::*byte = nullptr;
    int32_t CurrentRecord::*whole = nullptr;
    float CurrentRecord::*real = nullptr;
    std::string CurrentRecord::*text = nullptr;
    std::array<uint8_t, 13> CurrentRecord::*subclass = nullptr;
};

namespace stored_layout {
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

inline constexpr StoredField kStoredFields[] = {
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

}  // namespace stored_layout

// Calls visit(std::integral_constant<std::size_t, i>) for every field i of
// the table that a record of kind In holds, in order: each call sees its
// field as a constant, so that a walk over a layout is code made for it.
template <uint8_t In, typename Visit>
constexpr void for_each_stored_field(Visit&& visit) {
    using stored_layout::kStoredFields;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                if constexpr ((kStoredFields[I].in & In) != 0) visit(std::integral_constant<std::size_t, I>{});
            }(),
            ...);
    }(std::make_index_sequence<std::size(kStoredFields)>{});
}

std::span<const StoredField> stored_fields();

}  // namespace tesk
