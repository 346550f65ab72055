#include "base/files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesk {

namespace {

// Attempts at a fresh name before creating a temporary file gives up.
constexpr int kNameAttempts = 100;
// Links followed from an output name before it counts as a loop.
constexpr int kMaxLinkDepth = 40;
// Readers take their input in large blocks.
constexpr std::size_t kInputBufferSize = 1 << 18;

struct TempNameState {
    uint64_t counter = 0;
};

TempNameState temp_names;

// The buffers give_stream_buffer handed out, with their streams.
struct StreamBuffer {
    std::FILE* file;
    std::unique_ptr<char[]> data;
};
// Never destroyed: the library flushes streams still open at exit after the
// program's own objects are gone.
std::vector<StreamBuffer>& stream_buffers = *new std::vector<StreamBuffer>;

uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Ten characters from [a-z0-9]: the process, the clock and a counter make the
// name hard to guess; O_EXCL makes it safe even when it is guessed.
std::string random_suffix() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t bits = mix(static_cast<uint64_t>(::getpid()) << 32 ^ static_cast<uint64_t>(now.tv_nsec) ^
                        mix(static_cast<uint64_t>(now.tv_sec) + ++temp_names.counter));
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(10, 'x');
    for (char& c : suffix) {
        c = kAlphabet[bits % 36];
        bits /= 36;
    }
    return suffix;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Copies everything left on fd into file; false on a read or write error.
bool copy_to_end(int fd, std::FILE* file) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return std::fflush(file) == 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (std::fwrite(buffer, 1, static_cast<std::size_t>(n), file) != static_cast<std::size_t>(n)) return false;
    }
}

}  // namespace

int create_exclusive_file(const std::string& prefix, int mode, std::string& path, ExitActionId& exit_action) {
    exit_action = kNoExitAction;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        path = prefix + random_suffix();
        if (exit_action == kNoExitAction)
            exit_action = add_exit_unlink(path.c_str());
        else if (!change_exit_unlink(exit_action, path.c_str()))
            remove_exit_action(std::exchange(exit_action, kNoExitAction));
        if (exit_action == kNoExitAction) {
            errno = ENAMETOOLONG;  // or no free slot: either way no file
            return -1;
        }
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    const int saved = errno;
    remove_exit_action(exit_action);
    exit_action = kNoExitAction;
    errno = saved;
    return -1;
}

std::FILE* open_private_temp_file(const char* stem) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string directory = tmpdir && *tmpdir ? tmpdir : "/tmp";
    if (directory.back() != '/') directory += '/';
    std::string path;
    ExitActionId exit_action;
    const int fd = create_exclusive_file(directory + stem + '.', 0600, path, exit_action);
    if (fd < 0) return nullptr;
    // The open descriptor keeps the data; no name is left for anyone to find.
    ::unlink(path.c_str());
    remove_exit_action(exit_action);
    std::FILE* file = ::fdopen(fd, "w+b");
    if (!file) ::close(fd);
    return file;
}

std::string resolve_output_target(const std::string& path) {
    std::string target = path;
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
        if (n <= 0) return target;
        const std::string next(link, static_cast<std::size_t>(n));
        target = next[0] == '/' ? next : directory_of(target) + '/' + next;
    }
    return target;
}

std::FILE* open_input_stream(const std::string& name, InputOrigin& origin) {
    origin = InputOrigin{};
    origin.name = name;
    const int fd = name == "-" ? ::dup(STDIN_FILENO) : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    origin.modified = info.st_mtime;
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    if (S_ISREG(info.st_mode)) {
        std::FILE* file = ::fdopen(fd, "rb");
        if (!file)
            ::close(fd);
        else
            give_stream_buffer(file, kInputBufferSize);
        return file;
    }
    std::FILE* copy = open_private_temp_file("tesk-input");
    if (!copy) {
        ::close(fd);
        return nullptr;
    }
    give_stream_buffer(copy, kInputBufferSize);
    const bool copied = copy_to_end(fd, copy);
    const int saved = errno;
    ::close(fd);
    if (!copied) {
        close_stream(copy);
        errno = saved ? saved : EIO;
        return nullptr;
    }
    std::rewind(copy);
    return copy;
}

void give_stream_buffer(std::FILE* file, std::size_t size) {
    if (!file) return;
    std::unique_ptr<char[]> data(new (std::nothrow) char[size]);
    // Without the memory the stream keeps the library's own small buffer.
    if (!data || std::setvbuf(file, data.get(), _IOFBF, size) != 0) return;
    // A buffer still listed for this stream belonged to a stream closed
    // without close_stream at the same address: it is free.
    std::erase_if(stream_buffers, [file](const StreamBuffer& b) { return b.file == file; });
    stream_buffers.push_back({file, std::move(data)});
}

int close_stream(std::FILE* file) {
    if (!file) return 0;
    const int result = std::fclose(file);
    for (std::size_t i = 0; i < stream_buffers.size(); ++i) {
        if (stream_buffers[i].file != file) continue;
        stream_buffers[i] = std::move(stream_buffers.back());
        stream_buffers.pop_back();
        break;
    }
    return result;
}

}  // namespace tesk
