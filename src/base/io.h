// File input and output shared by every reader and writer.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/exit_actions.h"

namespace tesk {

// Longest piece of a line that one read takes; longer lines come as several.
inline constexpr std::size_t kMaxLineRead = 254;

// Reads the next line (at most max_length characters) without its line end
// (LF, or CR LF). Returns false at end of file when nothing was read.
bool read_line(std::FILE* file, std::string& line, std::size_t max_length = kMaxLineRead);

// What read_whole_line found.
enum class LineRead {
    end,       // end of file, nothing read
    line,      // a line of at most max_length characters
    too_long,  // a longer line: it was read to its end, line holds its start
};
// Reads the next line without its line end (LF, or CR LF), as a whole: a line
// longer than max_length characters is never cut into pieces that would pass
// for lines of their own, but consumed to its line feed and reported as
// too_long, its first max_length characters in line. NUL bytes are kept.
LineRead read_whole_line(std::FILE* file, std::string& line, std::size_t max_length = kMaxLineRead);

// Storage that whole-line reads keep between calls.
class LineBuffer {
public:
    LineBuffer() = default;
    ~LineBuffer();
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    // Reads the next whole line, however long, without its line end; false at
    // end of file. The view is valid until the next read.
    bool read(std::FILE* file, std::string_view& line);

private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// Whether an output name is "-" with an extension ("-.gpx"): the standard
// output, in the format of the extension.
bool names_standard_output(const std::string& path);

// An output: a file or the console. Text written with print() ends its lines
// with CR LF in files and LF on the console; write() passes bytes unchanged.
// Write errors are remembered and reported once when the output is closed.
// A file is written under a new temporary name beside it and takes the place
// of the old file only when close() finds it complete, so a failed or
// interrupted output leaves the old file as it was; devices and FIFOs are
// written directly.
class Output {
public:
    Output() = default;
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // The standard output, lines ending in LF.
    static Output& console();

    // Opens a file for writing; false (nothing opened) on failure.
    bool open(const std::string& path);
    bool is_open() const { return file_ != nullptr; }

    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vprint(const char* format, va_list args);
    // A text piece; each '\n' in it becomes the output's line end.
    void text(std::string_view piece);
    void write(const void* data, std::size_t size);
    // What text() writes for a '\n': for writers that build whole lines.
    std::string_view line_end() const { return crlf_ ? "\r\n" : "\n"; }
    void put_u8(uint8_t value);
    void put_u16le(uint16_t value);
    void put_u32le(uint32_t value);
    void put_i16le(int16_t value) { put_u16le(static_cast<uint16_t>(value)); }
    void put_i32le(int32_t value) { put_u32le(static_cast<uint32_t>(value)); }
    void put_f64le(double value);
    long tell() const;
    bool seek(long offset);

    // Flushes and closes (the console is only flushed), then puts a file in
    // place of the old one. Returns false when any write failed, after
    // printing "Error writing output file" for it; the old file then stays.
    bool close();
    bool failed() const { return failed_; }

private:
    void flush_buffer();
    bool open_replacement(const std::string& target);
    void drop_replacement();

    std::FILE* file_ = nullptr;
    std::string buffer_;  // bytes not yet handed to the file
    bool owns_file_ = false;
    bool crlf_ = true;
    bool failed_ = false;
    std::string path_;         // the name as given, for messages
    std::string target_;       // the file the replacement takes the place of
    std::string temp_path_;    // the replacement being written ("" when direct)
    ExitActionId temp_exit_action_ = kNoExitAction;
};

// Little-endian readers over a byte buffer, never reading past its end.
class ByteReader {
public:
    ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t remaining() const { return size_ - offset_; }
    std::size_t offset() const { return offset_; }
    bool skip(std::size_t n);
    bool u8(uint8_t& value);
    bool u16le(uint16_t& value);
    bool u32le(uint32_t& value);
    bool i16le(int16_t& value);
    bool i32le(int32_t& value);
    bool f32le(float& value);
    bool f64le(double& value);
    bool bytes(void* out, std::size_t n);

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// Reads a whole open file into memory from its current position.
std::string read_all(std::FILE* file);

}  // namespace tesk
