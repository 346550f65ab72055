#include "base/io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/run_state.h"

namespace tesk {

bool read_line(std::FILE* file, std::string& line, std::size_t max_length) {
    line.clear();
    if (!file) return false;
    // fgets semantics: a piece of at most max_length characters ends a read.
    char buffer[4096];
    bool got_any = false;
    bool ended_by_lf = false;
    while (line.size() < max_length) {
        const std::size_t want = std::min(max_length - line.size(), sizeof buffer - 1);
        if (!std::fgets(buffer, static_cast<int>(want + 1), file)) break;
        got_any = true;
        std::size_t n = std::strlen(buffer);
        if (n > 0 && buffer[n - 1] == '\n') {
            line.append(buffer, n - 1);
            ended_by_lf = true;
            break;
        }
        line.append(buffer, n);
        if (n < want) break;  // a NUL byte inside the line: the rest of this piece is dropped
    }
    if (ended_by_lf && !line.empty() && line.back() == '\r') line.pop_back();
    return got_any;
}

namespace {

// Appends the characters of a line up to its line feed (consumed, not
// appended) or the end of the file, keeping at most keep of them in line;
// length counts all of them. Returns whether a line feed ended the line.
// glibc's streams are read in place: the line feed is looked for with memchr
// over the bytes already buffered, not a character at a time.
bool take_line(std::FILE* file, std::string& line, std::size_t keep, std::size_t& length) {
#ifdef __GLIBC__
    for (;;) {
        char* const begin = file->_IO_read_ptr;
        char* const end = file->_IO_read_end;
        if (begin < end) {
            char* const lf = static_cast<char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
            const std::size_t n = static_cast<std::size_t>((lf ? lf : end) - begin);
            if (length < keep) line.append(begin, std::min(n, keep - length));
            length += n;
            file->_IO_read_ptr = lf ? lf + 1 : end;
            if (lf) return true;
        }
        // The buffer is used up: the next character refills it.
        const int c = getc_unlocked(file);
        if (c == EOF) return false;
        if (c == '\n') return true;
        if (length < keep) line += static_cast<char>(c);
        ++length;
    }
#else
    for (int c; (c = getc_unlocked(file)) != EOF; ++length) {
        if (c == '\n') return true;
        if (length < keep) line += static_cast<char>(c);
    }
    return false;
#endif
}

}  // namespace

LineRead read_whole_line(std::FILE* file, std::string& line, std::size_t max_length) {
    line.clear();
    if (!file) return LineRead::end;
    const int first = getc_unlocked(file);
    if (first == EOF) return LineRead::end;
    // One more character than the limit is kept, so that the CR of a CR LF
    // after exactly max_length characters is not taken for text.
    const std::size_t keep = max_length + 1;
    std::size_t length = 0;  // characters of the line, also those not kept
    bool ended_by_lf = first == '\n';
    if (!ended_by_lf) {
        line += static_cast<char>(first);
        length = 1;
        ended_by_lf = take_line(file, line, keep, length);
    }
    if (ended_by_lf && length > 0 && length <= keep && line.back() == '\r') {
        line.pop_back();
        --length;
    }
    if (length > max_length) {
        line.resize(max_length);
        return LineRead::too_long;
    }
    return LineRead::line;
}

LineBuffer::~LineBuffer() { std::free(data_); }

bool LineBuffer::read(std::FILE* file, std::string_view& line) {
    if (!file) return false;
    const ssize_t n = ::getline(&data_, &capacity_, file);
    if (n < 0) return false;
    std::size_t length = static_cast<std::size_t>(n);
    if (length > 0 && data_[length - 1] == '\n') {
        --length;
        if (length > 0 && data_[length - 1] == '\r') --length;
    }
    line = std::string_view(data_, length);
    return true;
}

namespace {

constexpr std::size_t kOutputBufferSize = 1 << 18;

}  // namespace

Output::~Output() {
    if (!owns_file_ || !file_) return;
    // An output that was never closed is incomplete: a replacement is
    // dropped, a file written directly keeps what it got.
    if (!temp_path_.empty()) {
        drop_replacement();
        return;
    }
    flush_buffer();
    std::fclose(file_);
}

void Output::flush_buffer() {
    if (!file_ || buffer_.empty()) return;
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
    buffer_.clear();
}

Output& Output::console() {
    static Output console_output;
    console_output.file_ = stdout;
    console_output.owns_file_ = false;
    console_output.crlf_ = false;
    console_output.path_ = "standard output";
    return console_output;
}

bool names_standard_output(const std::string& path) {
    return path.size() > 2 && path[0] == '-' && path[1] == '.' && path.find('/') == std::string::npos;
}

bool Output::open(const std::string& path) {
    if (file_ && owns_file_) close();
    buffer_.clear();
    crlf_ = true;
    failed_ = false;
    path_ = path;
    // "-.gpx" (a dash with an extension and no directory) names the standard
    // output, written in the format of the extension with the format's own
    // line ends, byte for byte what the file would hold.
    if (names_standard_output(path)) {
        path_ = "standard output";
        file_ = stdout;
        owns_file_ = false;
        return true;
    }
    // A name that is a link writes the file at the link's end. A device or a
    // FIFO cannot be replaced and is written directly, and so is a file whose
    // directory takes no new file. A file the user may not write is not
    // replaced either, nor a name that leads nowhere (a loop of links): the
    // direct open then fails as it always did.
    const std::string target = resolve_output_target(path);
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    const bool is_new = !exists && errno == ENOENT;
    if (is_new || (exists && S_ISREG(info.st_mode) && ::access(target.c_str(), W_OK) == 0))
        open_replacement(target);
    if (!file_) file_ = std::fopen(path.c_str(), "wb");
    owns_file_ = file_ != nullptr;
    return file_ != nullptr;
}

bool Output::open_replacement(const std::string& target) {
    const std::size_t slash = target.find_last_of('/');
    const std::string prefix = slash == std::string::npos
                                   ? "." + target + "."
                                   : target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".";
    const int fd = create_exclusive_file(prefix, 0666, temp_path_, temp_exit_action_);
    if (fd < 0) {
        temp_path_.clear();
        return false;
    }
    // The replacement keeps the old file's owner (where allowed) and its
    // permission bits; a new file gets 0666 less the umask, as fopen gives.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        // Giving the file another owner needs root; otherwise it is the runner's.
        const int owner_kept = ::fchown(fd, old.st_uid, old.st_gid);
        (void)owner_kept;
        ::fchmod(fd, old.st_mode & 07777);
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        drop_replacement();
        return false;
    }
    target_ = target;
    return true;
}

void Output::drop_replacement() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
        owns_file_ = false;
    }
    ::unlink(temp_path_.c_str());
    remove_exit_action(temp_exit_action_);
    temp_exit_action_ = kNoExitAction;
    temp_path_.clear();
    buffer_.clear();
}

void Output::text(std::string_view piece) {
    if (!file_) return;
    if (!crlf_) {
        write(piece.data(), piece.size());
        return;
    }
    // Lines go straight into the output's buffer with their CR LF: a GPX
    // waypoint is half a dozen lines, and a call to write() for each piece
    // and each line end cost more than the copying.
    const char* p = piece.data();
    const char* end = p + piece.size();
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        std::size_t length = static_cast<std::size_t>((lf ? lf : end) - p);
        std::size_t needed = length + (lf ? 2 : 0);
        if (!owns_file_ || needed >= kOutputBufferSize) {
            write(p, length);
            if (lf) write("\r\n", 2);
        } else {
            if (buffer_.size() + needed > kOutputBufferSize) flush_buffer();
            buffer_.append(p, length);
            if (lf) buffer_.append("\r\n", 2);
        }
        if (!lf) return;
        p = lf + 1;
    }
}

void Output::vprint(const char* format, va_list args) {
    if (!file_) return;
    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0) {
        failed_ = true;
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        text(std::string_view(buffer, n));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(n);
    text(big);
}

void Output::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

void Output::write(const void* data, std::size_t size) {
    if (!file_ || size == 0) return;
    // Small pieces gather in the output's own buffer: one call into the C
    // library per 256 KiB instead of one per field. The console is not
    // buffered here, so that its text keeps its order with messages.
    if (buffer_.size() + size > kOutputBufferSize) flush_buffer();
    if (size >= kOutputBufferSize || !owns_file_) {
        if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
        return;
    }
    buffer_.append(static_cast<const char*>(data), size);
}

void Output::put_u8(uint8_t value) { write(&value, 1); }

void Output::put_u16le(uint16_t value) {
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    write(b, 2);
}

void Output::put_u32le(uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 24)};
    write(b, 4);
}

void Output::put_f64le(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    put_u32le(static_cast<uint32_t>(bits));
    put_u32le(static_cast<uint32_t>(bits >> 32));
}

long Output::tell() const {
    if (!file_) return -1;
    const long position = std::ftell(file_);
    return position < 0 ? position : position + static_cast<long>(buffer_.size());
}

bool Output::seek(long offset) {
    flush_buffer();
    return file_ && std::fseek(file_, offset, SEEK_SET) == 0;
}

bool Output::close() {
    if (!file_) return !failed_;
    flush_buffer();
    if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
    if (owns_file_) {
        // Complete and closed before it takes the old file's name. (No fsync:
        // it guards against power loss, not against an interrupted run, and
        // costs about a tenth of a small conversion.)
        const bool replacing = !temp_path_.empty();
        if (std::fclose(file_) != 0) failed_ = true;
        file_ = nullptr;
        owns_file_ = false;
        if (replacing) {
            if (!failed_ && ::rename(temp_path_.c_str(), target_.c_str()) != 0) failed_ = true;
            if (failed_) ::unlink(temp_path_.c_str());
            remove_exit_action(temp_exit_action_);
            temp_exit_action_ = kNoExitAction;
            temp_path_.clear();
        }
    }
    if (failed_) {
        std::fprintf(stderr, "Error writing output file '%s'\n", path_.c_str());
        run.write_failed = true;
    }
    const bool ok = !failed_;
    failed_ = false;
    return ok;
}

bool ByteReader::skip(std::size_t n) {
    if (n > remaining()) return false;
    offset_ += n;
    return true;
}

bool ByteReader::bytes(void* out, std::size_t n) {
    if (n > remaining()) return false;
    std::memcpy(out, data_ + offset_, n);
    offset_ += n;
    return true;
}

bool ByteReader::u8(uint8_t& value) { return bytes(&value, 1); }

bool ByteReader::u16le(uint16_t& value) {
    uint8_t b[2];
    if (!bytes(b, 2)) return false;
    value = get_le16(b);
    return true;
}

bool ByteReader::u32le(uint32_t& value) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    value = get_le32(b);
    return true;
}

bool ByteReader::i16le(int16_t& value) {
    uint16_t u;
    if (!u16le(u)) return false;
    value = static_cast<int16_t>(u);
    return true;
}

bool ByteReader::i32le(int32_t& value) {
    uint32_t u;
    if (!u32le(u)) return false;
    value = static_cast<int32_t>(u);
    return true;
}

bool ByteReader::f32le(float& value) {
    uint32_t u;
    if (!u32le(u)) return false;
    std::memcpy(&value, &u, 4);
    return true;
}

bool ByteReader::f64le(double& value) {
    uint32_t lo, hi;
    if (!u32le(lo) || !u32le(hi)) return false;
    uint64_t bits = (static_cast<uint64_t>(hi) << 32) | lo;
    std::memcpy(&value, &bits, 8);
    return true;
}

std::string read_all(std::FILE* file) {
    std::string data;
    if (!file) return data;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
    return data;
}

}  // namespace tesk
