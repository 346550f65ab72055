/*
 * Writes text and byte listings to the log in run.log_file, turning each newline into CR LF on the
 * way. The writing goes through put_log, which does not test for a missing log, so the entry
 * points for text, sent frames and received frames ask tracing() first and do nothing without one.
 * The direction of a frame decides its flushing and its last newline.
 */
#include "serial/trace.h"

#include <cstdarg>
#include <string>

#include "base/run_state.h"
#include "base/settings.h"

namespace tesk {

namespace {

void put_log(std::string_view text) {
    std::FILE* log = run.log_file;
    for (char c : text) {
        if (c == '\n') std::fputc('\r', log);
        std::fputc(c, log);
    }
}

}  // namespace

// The bytes of a frame in rows of 16: each byte in the byte format, then the
// character itself when printable, else two blanks.
void trace_frame_bytes(const uint8_t* bytes, std::size_t count, bool flush_each, bool newline_always) {
    // Refilled for each byte, so one byte is written, and flushed if asked, before the next is
    // formatted.
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        char b[8];
        format_trace_byte(b, bytes[i]);
        line = b;
        if (bytes[i] >= 0x20 && bytes[i] <= 0x7e) {
            line += static_cast<char>(bytes[i]);
            line += ' ';
        } else {
            line += "  ";
        }
        if ((i + 1) % 16 == 0) line += '\n';
        put_log(line);
        if (flush_each) std::fflush(run.log_file);
    }
    // With 20 bytes the loop ends one row and this ends the short one. With 16 the row is already
    // ended, so newline_always adds an empty line.
    if (newline_always || count % 16 != 0) put_log("\n");
}

bool tracing() { return run.log_file != nullptr; }

void trace_text(std::string_view text) {
    if (tracing()) put_log(text);
}

void trace_printf(const char* format, ...) {
    if (!tracing()) return;
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, so longer text is cut to the 511
    // characters that fit; an error or empty text writes nothing.
    if (n > 0) put_log(std::string_view(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1));
}

// Both formats give three characters for a byte, which keeps the columns aligned.
void format_trace_byte(char (&out)[8], uint8_t byte) {
    std::snprintf(out, sizeof out, settings.log_decimal ? "%3d" : " %02x", byte);
}

void trace_sent(std::string_view label, bool blank_line, const uint8_t* bytes, std::size_t count) {
    if (!tracing()) return;
    if (blank_line) put_log("\n");
    put_log("Sending: ");
    put_log(label);
    put_log("\n");
    trace_frame_bytes(bytes, count, false, true);
}

void trace_received(const uint8_t* bytes, std::size_t count, bool bad_checksum) {
    if (!tracing()) return;
    put_log(bad_checksum ? "\nReceived: (Checksum is BAD)\n" : "\nReceived:\n");
    trace_frame_bytes(bytes, count, true, false);
}

void dump_bytes(std::FILE* to, const uint8_t* bytes, std::size_t count) {
    const bool log = to == run.log_file;
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char b[8];
        format_trace_byte(b, bytes[i]);
        text += b;
        text += "  ";
    }
    text += '\n';
    if (log)
        put_log(text);
    else
        std::fputs(text.c_str(), to);
}

void trace_dump(const uint8_t* bytes, std::size_t count) {
    if (tracing()) dump_bytes(run.log_file, bytes, count);
}

}  // namespace tesk
