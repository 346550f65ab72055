// Numbered messages, help screens and the one way out of the process.
#pragma once

#include <string_view>

namespace tesk {

// Exit code of a run in which an output file could not be written completely.
inline constexpr int kExitWriteFailed = 11;
// A receiver that went away (the exit code of a receiver that stops answering).
inline constexpr int kExitReceiverLost = 5;

// Prints message n (with its argument where the message has one) on the
// standard output; ends the run with exit code 3 while errors are fatal.
void report_error(int n, std::string_view argument = {});

// Text of message n with its argument filled in ("" for an unknown number).
std::string_view message_format(int n);

// A store limit: prints message n and then hint (a line saying what the user
// can do instead; nullptr for none), and ends the run with exit code 3.
[[noreturn]] void report_limit(int n, const char* hint);

[[noreturn]] void out_of_memory(const char* where);

// Test and fuzzing harnesses may set a hook that terminate calls first (for
// example to unwind back into the harness instead of ending the process).
using TerminateHook = void (*)(int code);
void set_terminate_hook(TerminateHook hook);
// Back to a plain exit: no hook.
void reset_terminate_state();

// Releases whatever the run set up (port, console, log, temp file), flushes
// the output and ends the process with the exit code.
[[noreturn]] void terminate(int code);

[[noreturn]] void show_usage();
// --version: the program's name and version, then exit code 0.
[[noreturn]] void show_version();
[[noreturn]] void show_input_help();
[[noreturn]] void show_output_help();

// Asynchronous signal handler: reports the signal, runs the registered exit
// actions (base/exit_actions.h) and ends with exit code 1.
void abort_catcher(int sig);
// Installs abort_catcher; called at the start of every run.
void install_signal_handlers();

// Saves errors_fatal, sets it to the given value and restores it on scope exit.
class ErrorsFatalScope {
public:
    explicit ErrorsFatalScope(bool fatal);
    ~ErrorsFatalScope();
    ErrorsFatalScope(const ErrorsFatalScope&) = delete;
    ErrorsFatalScope& operator=(const ErrorsFatalScope&) = delete;

private:
    bool saved_;
};

}  // namespace tesk
