#pragma once

namespace tesk {

// The version shows as 3.04.29_win in help screens and in the traffic log.
inline constexpr const char* kVersionMajor = "3.04.29";
inline constexpr const char* kVersionMinor = "";
inline constexpr const char* kVersionPlatform = "_win";
inline constexpr const char* kBuildDate = "Apr 19 2000";
inline constexpr const char* kBuildTime = "13:49:48";

}  // namespace tesk
