/*
 * Holds the exit code meanings as constant data and hands them out as a pair of pointers, so that
 * a caller can loop over the rows without knowing their number.
 */
#include "base/exit_codes.h"

#include <iterator>

namespace tesk {

namespace {

// Rows stand in ascending order of code, 0 to 11, one for each value. kUsageExitCode and
// kExitOutOfMemory are both 2, so a single row serves both and its text names both causes.
constexpr ExitCodeRow kExitCodes[] = {
    {kExitSuccess, "everything asked was done; a help screen; the operator ended a transfer with a key"},
    {kExitSignal, "a signal (Ctrl-C, termination, hang-up); the run's temporary files are removed"},
    {kUsageExitCode, "a command line error (an unknown option, a missing or bad option argument); out of memory"},
    {kExitFatalMessage, "a fatal numbered message (a store limit, a bad -b)"},
    {kExitBadInput, "an input of no known type, or a damaged input (nothing is written, unless --salvage)"},
    {kExitReceiverSilent,
     "the receiver does not answer (or its device went away; a live NMEA log is then still written); a Garmin "
     "unit is in NMEA mode"},
    {kExitTooManyNaks, "too many damaged packets from the receiver"},
    {kExitProtocolError,
     "an input file's time cannot be read; a serial port that cannot be opened or set up; a receiver that breaks "
     "its link protocol"},
    {kExitCannotOpenInput, "an input file cannot be opened (nothing is written, unless --salvage)"},
    {kExitBadContinuation, "a malformed c3 line"},
    {kExitUnknownProtocols, "the receiver's protocols cannot be determined"},
    {kExitWriteFailed,
     "an output could not be opened or written completely, or was skipped (the other outputs are still written, "
     "the old file is kept); an almanac file or a screen picture refused as incomplete"},
};

}  // namespace

const ExitCodeRow* exit_codes_begin() { return std::begin(kExitCodes); }
// Points one past the last row and must not be dereferenced. It follows the array's length, so an
// added row is included by itself.
const ExitCodeRow* exit_codes_end() { return std::end(kExitCodes); }

}  // namespace tesk
