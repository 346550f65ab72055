// The traffic log of -z / -Z: every frame a link layer sends or receives,
// byte by byte, with the link layers' own notes between them. Lines end with
// CR LF like every text file the program writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace tesk {

// True when -z / -Z opened a log.
bool tracing();

// Appends text to the log (each "\n" written as CR LF); nothing without a log.
void trace_text(std::string_view text);
// printf-style trace_text.
void trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A frame as it went out: a blank line (not for acknowledgements: pass
// blank_line false), "Sending: <label>", then the bytes.
void trace_sent(std::string_view label, bool blank_line, const uint8_t* bytes, std::size_t count);
// A frame as it came in: "Received:" (with " (Checksum is BAD)" when
// bad_checksum), then the bytes.
void trace_received(const uint8_t* bytes, std::size_t count, bool bad_checksum);

// The bytes of a frame in rows of 16, each in the byte format followed by the
// character itself when printable, else two blanks; the log flushed after
// each byte when asked, a final newline always or only after a short row.
void trace_frame_bytes(const uint8_t* bytes, std::size_t count, bool flush_each, bool newline_always);

// One byte in the log's byte format: " %02x", or "%3d" when the log name was
// given with a leading "!".
void format_trace_byte(char (&out)[8], uint8_t byte);

// A dump: every byte in the log's byte format followed by two blanks, then a
// newline, on `to` (the error stream, or the log with CR LF).
void dump_bytes(std::FILE* to, const uint8_t* bytes, std::size_t count);
void trace_dump(const uint8_t* bytes, std::size_t count);

}  // namespace tesk
