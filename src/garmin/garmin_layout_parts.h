// What the Garmin layout code shares between the record layouts and the
// route and track headers: the widths of texts, the user-waypoint subclass
// and small text and result helpers. Used by garmin_layouts.cpp and
// garmin_headers.cpp only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text_helpers.h"
#include "garmin/garmin_types.h"

namespace tesk::garmin_layout_parts {

// Widths of the current record's text fields.
inline constexpr std::size_t kIdentWidth = 40;
inline constexpr std::size_t kCommentWidth = 81;
inline constexpr std::size_t kGarminCommentWidth = 40;
inline constexpr std::size_t kFacilityWidth = 30;
inline constexpr std::size_t kCityWidth = 24;
inline constexpr std::size_t kSpwTextWidth = 254;

// Texts sent as NUL-terminated strings are held to the lengths Garmin's
// receivers take, which also keeps every packet within the send buffer.
inline constexpr std::size_t kSendIdentMax = 50;
inline constexpr std::size_t kSendCommentMax = 50;
inline constexpr std::size_t kSendFacilityMax = 30;
inline constexpr std::size_t kSendCityMax = 24;
inline constexpr std::size_t kSendRouteNameMax = 20;
inline constexpr std::size_t kSendTrackNameMax = 20;

// The subclass of a user waypoint in D108 to D110 and D210.
inline constexpr uint8_t kUserSubclass[18] = {0,    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline LayoutResult short_record(std::size_t needed) {
    LayoutResult r;
    r.status = LayoutStatus::too_short;
    r.needed = needed;
    return r;
}

inline LayoutResult unknown_layout() {
    LayoutResult r;
    r.status = LayoutStatus::unknown_type;
    return r;
}

inline std::string cut(std::string text, std::size_t width) {
    if (text.size() > width) text.resize(width);
    return text;
}

inline std::string storable(std::string text) {
    make_text_storable(text);
    return text;
}

inline std::string trimmed(std::string text) {
    make_text_storable(text);
    trim_blanks(text);
    return text;
}

// A NUL-terminated text at `at`, cut at `max`; returns the position after the NUL.
inline std::size_t put_terminated(SendData& data, std::size_t at, std::string_view text, std::size_t max) {
    if (at >= kMaxSendData) return at;
    const std::size_t room = kMaxSendData - at - 1;
    const std::size_t n = std::min({text.size(), max, room});
    for (std::size_t i = 0; i < n; ++i) data[at + i] = static_cast<uint8_t>(text[i]);
    data[at + n] = 0;
    return at + n + 1;
}

}  // namespace tesk::garmin_layout_parts
