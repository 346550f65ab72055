/*
 * Carries USB transfers over a stream socket, so the packet layer can drive a simulated unit
 * through the usual transport interface. Opening connects the socket and hands its descriptor to a
 * SocketTransport, whose transfers each send one request and then read one answer. Both directions
 * rely on exact byte counts, so an answer must be read whole before the next request goes out. A
 * broken connection shows up as UsbStatus::gone, or as false from clear_stall.
 */
#include "usb/socket_transport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/bytes.h"

namespace tesk {

namespace {

bool send_all(int fd, const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
        // process. One call may take only part of the bytes, hence the loop.
        const ssize_t n = ::send(fd, bytes, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool receive_all(int fd, uint8_t* into, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::recv(fd, into, count, 0);
        if (n < 0 && errno == EINTR) continue;
        // recv returns 0 once the peer has closed, so a message cut off halfway counts as a
        // failure.
        if (n <= 0) return false;
        into += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// Owns the descriptor and closes it once; a copy would close the same number again.
class SocketTransport : public UsbTransport {
public:
    explicit SocketTransport(int fd) : fd_(fd) {}
    ~SocketTransport() override { ::close(fd_); }
    SocketTransport(const SocketTransport&) = delete;
    SocketTransport& operator=(const SocketTransport&) = delete;

    UsbStatus read(UsbPipe pipe, uint8_t* into, std::size_t capacity, int timeout_ms, std::size_t& got) override {
        got = 0;
        if (!request('R', pipe, timeout_ms, nullptr, capacity)) return UsbStatus::gone;
        return answer(into, capacity, got);
    }

    UsbStatus write(const uint8_t* bytes, std::size_t count, int timeout_ms) override {
        if (!request('W', UsbPipe::bulk_out, timeout_ms, bytes, count)) return UsbStatus::gone;
        std::size_t got = 0;
        return answer(nullptr, 0, got);
    }

    bool clear_stall(UsbPipe pipe) override {
        if (!request('C', pipe, 0, nullptr, 0)) return false;
        std::size_t got = 0;
        return answer(nullptr, 0, got) == UsbStatus::ok;
    }

    std::size_t max_packet_size() const override { return 64; }

private:
    // A read sends the capacity as its length and no bytes.
    bool request(char operation, UsbPipe pipe, int timeout_ms, const uint8_t* bytes, std::size_t length) {
        // Reading bulk_in with 1000 ms and a capacity of 64 gives 'R', 1, E8 03 00 00, 40 00 00
        // 00.
        uint8_t head[10];
        head[0] = static_cast<uint8_t>(operation);
        head[1] = static_cast<uint8_t>(pipe);
        put_le32(head + 2, static_cast<uint32_t>(timeout_ms));
        put_le32(head + 6, static_cast<uint32_t>(length));
        return send_all(fd_, head, sizeof head) && (!bytes || send_all(fd_, bytes, length));
    }

    UsbStatus answer(uint8_t* into, std::size_t capacity, std::size_t& got) {
        uint8_t head[5];
        if (!receive_all(fd_, head, sizeof head)) return UsbStatus::gone;
        const std::size_t length = get_le32(head + 1);
        std::vector<uint8_t> bytes(length);
        if (length > 0 && !receive_all(fd_, bytes.data(), length)) return UsbStatus::gone;
        // The whole answer is already off the socket, so clipping cannot shift the next one: 70
        // bytes for a capacity of 64 give got = 64 and drop 6.
        got = std::min(length, capacity);
        if (got > 0 && into) std::memcpy(into, bytes.data(), got);
        // A status byte past the last enumerator, such as 7, becomes error.
        return head[0] <= static_cast<uint8_t>(UsbStatus::error) ? static_cast<UsbStatus>(head[0]) : UsbStatus::error;
    }

    int fd_;
};

}  // namespace

std::unique_ptr<UsbTransport> open_socket_transport(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "Cannot reach the simulated USB unit at %s\n", path.c_str());
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    // The length check above leaves room for the terminating NUL copied here.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The message comes before close, which could overwrite errno.
        std::fprintf(stderr, "Cannot reach the simulated USB unit at %s: %s\n", path.c_str(), std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SocketTransport>(fd);
}

}  // namespace tesk
