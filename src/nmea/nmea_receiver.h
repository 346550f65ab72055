// Any NMEA 0183 receiver as a live source (-i NMEA): every epoch with a fix
// it sends becomes a track point, with a status line on the console, until
// x or Ctrl-C, the --live-points count, the --live-duration time, or a lost
// device; what was logged is kept and goes to the outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include "store/session.h"

namespace tesk {

inline constexpr long kNmeaDefaultSpeed = 4800;

// Whether an input word is the live NMEA receiver ("NMEA" in any letter case).
bool is_nmea_word(const std::string& word);

// Opens the port (4800 baud unless -6 gave a speed; without sentences there,
// the other usual speeds are tried) and logs.
void log_nmea_receiver(Session& session);

// A Garmin link that got bytes which are no packets from a receiver not yet
// identified calls this: when they are NMEA sentences, or the port hears
// sentences at 4800 baud, the unit is in NMEA mode, and the run ends with
// the message that says how to switch it (exit code 5). Otherwise the port
// is back at `speed` and the caller goes on.
void report_if_nmea_mode(const uint8_t* bytes, std::size_t count, long speed);

// Whether bytes hold the start of an NMEA sentence.
bool bytes_look_like_nmea(const uint8_t* bytes, std::size_t count);

}  // namespace tesk
