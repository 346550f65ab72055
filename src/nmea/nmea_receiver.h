// Any NMEA 0183 receiver as a live source (-i NMEA): every epoch with a fix
// it sends becomes a track point, with a status line on the console, until
// x or Ctrl-C, the --live-points count, the --live-duration time, or a lost
// device; what was logged is kept and goes to the outputs.
#pragma once

#include <string>

namespace tesk {

inline constexpr long kNmeaDefaultSpeed = 4800;

// Whether an input word is the live NMEA receiver ("NMEA" in any letter case).
bool is_nmea_word(const std::string& word);

// Opens the port (4800 baud unless -6 gave a speed; without sentences there,
// the other usual speeds are tried) and logs.
void log_nmea_receiver();

// True when the port has carried NMEA sentences: bytes a Garmin link read
// that were no packets. The link layer keeps the last bytes it saw for it.
bool bytes_look_like_nmea(const char* bytes, std::size_t count);

}  // namespace tesk
