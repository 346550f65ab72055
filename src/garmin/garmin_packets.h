// The packets a Garmin receiver sends, routed by identifier to the handlers
// of the transfers, and the receive every transfer makes.
#pragma once

namespace tesk {

// Receives one packet and hands it to its handler. A receiver that stays
// silent or vanishes ends the run (exit code 5), so do too many bad frames
// (6) and traffic the link protocol does not allow (7); a frame too long for
// the buffer is reported and nothing is handled.
void next_packet();

// Hands the packet the link received last to its handler.
void dispatch_packet();

}  // namespace tesk
