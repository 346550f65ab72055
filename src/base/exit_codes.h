// The exit codes of the program, in one table: what each code means. The
// help screen and the manual list them from here.
#pragma once

namespace tesk {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitSignal = 1;
// A command line the program cannot take; also out of memory.
inline constexpr int kUsageExitCode = 2;
inline constexpr int kExitOutOfMemory = 2;
inline constexpr int kExitFatalMessage = 3;
// An input of no known type, or one its reader found damaged.
inline constexpr int kExitBadInput = 4;
inline constexpr int kExitReceiverSilent = 5;
inline constexpr int kExitTooManyNaks = 6;
inline constexpr int kExitProtocolError = 7;
inline constexpr int kExitCannotOpenInput = 8;
inline constexpr int kExitBadContinuation = 9;
inline constexpr int kExitUnknownProtocols = 10;
// An output could not be written completely (or was skipped).
inline constexpr int kExitWriteFailed = 11;

struct ExitCodeRow {
    int code;
    const char* meaning;  // one line, without the final full stop
};

const ExitCodeRow* exit_codes_begin();
const ExitCodeRow* exit_codes_end();

}  // namespace tesk
