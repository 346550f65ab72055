// Numbered messages, help screens and the one way out of the process.
#pragma once

#include <cstdarg>
#include <string_view>

#include "base/exit_codes.h"

namespace tesk {

// Prints message n (with its argument where the message has one) on the
// standard output and returns: the caller goes on, the message was a warning.
// A reason, when given, follows the message after ": " on the same line.
void report_error(int n, std::string_view argument = {}, std::string_view reason = {});
// The same message, then the run ends with exit code 3.
[[noreturn]] void report_fatal_error(int n, std::string_view argument = {}, std::string_view reason = {});

// An input that cannot be read as asked: prints the message (printf style,
// one line with its newline) on the standard error stream and marks the
// input as failed with the exit code. When its reader has returned, the run
// ends with that code before any output is written, unless --salvage asked
// to write what was read (the run then ends with the code all the same).
// Every reader reports a damaged file through report_damaged_input.
void report_input_failure(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void report_damaged_input(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vreport_damaged_input(const char* format, std::va_list arguments) __attribute__((format(printf, 1, 0)));
// Ends the run when the input just read failed and nothing is to be salvaged.
void stop_on_input_failure();
// The exit code of a run that got to its end: the first failed input, else a
// refused option, else a failed output, else 0. (A receiver that fell silent
// is the run's top to weigh: the base knows no receivers.)
int run_exit_code();

// Text of message n with its argument filled in ("" for an unknown number).
std::string_view message_format(int n);

// A store limit: prints message n and then hint (a line saying what the user
// can do instead; nullptr for none), and ends the run with exit code 3.
[[noreturn]] void report_limit(int n, const char* hint);

[[noreturn]] void out_of_memory(const char* where);

// Test and fuzzing harnesses may set a hook that terminate calls first (for
// example to unwind back into the harness instead of ending the process).
using TerminateHook = void (*)(int code);
void set_terminate_hook(TerminateHook hook);  // a fresh run has none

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

}  // namespace tesk
