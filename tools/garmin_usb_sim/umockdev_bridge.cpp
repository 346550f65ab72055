// Plays the simulated Garmin USB unit (garmin_usb_sim) to any libusb program:
// a umockdev testbed holds the unit's device description, and every usbdevfs
// request the program makes on the unit's node becomes a transfer on the
// simulator's socket.
//
//   garmin_usb_umockdev UNITS.umockdev DEVNODE SOCKET COMMAND [ARGS...]
//
// runs COMMAND under umockdev-wrapper and ends with its exit code. Unlike an
// ioctl script this serves URBs in whatever order and size the program
// submits them, so a second host (GPSBabel) talks to the same unit as tesk;
// the simulator's --ioctl-script then records that host's own session.
//
// URBs: an OUT URB is written at once. An IN URB waits until a reap finds
// data for it: each reap asks the simulator for at most kPollMs, a read whose
// time-out the program does not see. When the program gives up on the URB
// (DISCARDURB after its own time-out) the simulator is asked once more
// without waiting, which it notes as a read that timed out.
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "garmin_usb_sim/usbdevfs_script.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kPollMs = 20;
constexpr uint32_t kWriteTimeoutMs = 1000;

// Answers of the simulator's socket, and its pipes.
enum Status : uint8_t { kOk = 0, kTimeout = 1, kStall = 2, kGone = 3 };
enum Pipe : uint8_t { kInterrupt = 0, kBulk = 1, kBulkOut = 2 };

Pipe pipe_of(unsigned endpoint) {
    if (endpoint == garmin_usb_sim::kInterruptIn) return kInterrupt;
    return endpoint == garmin_usb_sim::kBulkIn ? kBulk : kBulkOut;
}

class SimSocket {
public:
    bool connect(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd_ < 0 || path.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        return ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }

    // One request and its answer; kGone once the socket has closed.
    Status transfer(char op, Pipe pipe, uint32_t timeout_ms, const Bytes& out, std::size_t capacity, Bytes& in) {
        in.clear();
        uint8_t head[10] = {static_cast<uint8_t>(op), pipe};
        put32(head + 2, timeout_ms);
        put32(head + 6, static_cast<uint32_t>(op == 'W' ? out.size() : capacity));
        if (!io(head, sizeof head, true) || (!out.empty() && !io(const_cast<uint8_t*>(out.data()), out.size(), true)))
            return kGone;
        uint8_t answer[5];
        if (!io(answer, sizeof answer, false)) return kGone;
        in.resize(answer[1] | (answer[2] << 8) | (answer[3] << 16) | (static_cast<uint32_t>(answer[4]) << 24));
        if (!in.empty() && !io(in.data(), in.size(), false)) return kGone;
        return answer[0] <= kStall ? static_cast<Status>(answer[0]) : kGone;
    }

private:
    static void put32(uint8_t* at, uint32_t v) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    bool io(uint8_t* bytes, std::size_t count, bool sending) {
        while (count > 0 && fd_ >= 0) {
            const ssize_t n = sending ? ::send(fd_, bytes, count, MSG_NOSIGNAL) : ::recv(fd_, bytes, count, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fd_);
                fd_ = -1;
                return false;
            }
            bytes += n;
            count -= static_cast<std::size_t>(n);
        }
        return fd_ >= 0;
    }
    int fd_ = -1;
};

// The program's memory that the pointer at `offset` of `data` points to;
// null when the program gave a bad pointer.
UMockdevIoctlData* resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length) {
    GError* error = nullptr;
    UMockdevIoctlData* target = umockdev_ioctl_data_resolve(data, offset, length, &error);
    g_clear_error(&error);
    return target;
}

// A URB of the program: its struct and its buffer, in the program's memory.
struct Urb {
    UMockdevIoctlData* urb = nullptr;
    UMockdevIoctlData* buffer = nullptr;  // null for an empty buffer
    unsigned endpoint = 0;
    std::size_t capacity = 0;
};

struct Unit {
    std::mutex lock;
    SimSocket sim;
    std::deque<Urb> waiting;  // IN URBs with no data yet, oldest first
    std::deque<Urb> done;     // URBs to reap

    void finish(Urb urb, int status, const Bytes& data) {
        int32_t actual = static_cast<int32_t>(data.size());
        if (!data.empty() && urb.buffer)
            umockdev_ioctl_data_update(urb.buffer, 0, const_cast<guint8*>(data.data()), static_cast<gint>(data.size()));
        umockdev_ioctl_data_update(urb.urb, offsetof(usbdevfs_urb, status),
                                   reinterpret_cast<guint8*>(&status), sizeof status);
        umockdev_ioctl_data_update(urb.urb, offsetof(usbdevfs_urb, actual_length),
                                   reinterpret_cast<guint8*>(&actual), sizeof actual);
        done.push_back(urb);
    }

    static int urb_status(Status status) {
        switch (status) {
            case kOk: return 0;
            case kStall: return -EPIPE;
            case kTimeout: return -ETIMEDOUT;
            case kGone: break;
        }
        return -ENODEV;
    }

    // Asks the simulator for the oldest waiting URB's data.
    void poll_waiting(char op, uint32_t timeout_ms) {
        if (waiting.empty()) return;
        Urb urb = waiting.front();
        Bytes in;
        const Status status = sim.transfer(op, pipe_of(urb.endpoint), timeout_ms, {}, urb.capacity, in);
        if (status == kTimeout && op == 'P') return;
        waiting.pop_front();
        finish(urb, status == kTimeout ? -ENOENT : urb_status(status), in);
    }

    // Returns the errno of the request, 0 when it succeeded.
    int submit(UMockdevIoctlData* arg) {
        UMockdevIoctlData* data = resolve(arg, 0, sizeof(usbdevfs_urb));
        if (!data) return EFAULT;
        const usbdevfs_urb* fields = reinterpret_cast<const usbdevfs_urb*>(data->data);
        Urb urb{data, nullptr, fields->endpoint, static_cast<std::size_t>(std::max(fields->buffer_length, 0))};
        if (urb.capacity > 0) {
            urb.buffer = resolve(data, offsetof(usbdevfs_urb, buffer), urb.capacity);
            if (!urb.buffer) {
                g_object_unref(data);
                return EFAULT;
            }
        }
        if (urb.endpoint & 0x80) {
            waiting.push_back(urb);
            return 0;
        }
        const Bytes out = urb.buffer ? Bytes(urb.buffer->data, urb.buffer->data + urb.capacity) : Bytes{};
        Bytes in;
        const Status status = sim.transfer('W', kBulkOut, kWriteTimeoutMs, out, 0, in);
        finish(urb, urb_status(status), status == kOk ? out : Bytes{});
        return 0;
    }

    int reap(UMockdevIoctlData* arg, bool wait) {
        if (done.empty()) poll_waiting('P', kPollMs);
        while (wait && done.empty() && !waiting.empty()) poll_waiting('P', kPollMs);
        if (done.empty()) return EAGAIN;
        UMockdevIoctlData* slot = resolve(arg, 0, sizeof(void*));
        if (!slot) return EFAULT;
        Urb urb = done.front();
        done.pop_front();
        umockdev_ioctl_data_set_ptr(slot, 0, urb.urb);
        // The request's data holds them now until it completes.
        g_object_unref(slot);
        if (urb.buffer) g_object_unref(urb.buffer);
        g_object_unref(urb.urb);
        return 0;
    }

    int discard(UMockdevIoctlData* arg) {
        gulong address = 0;
        const std::size_t length = static_cast<std::size_t>(std::max(arg->data_len, 0));
        std::memcpy(&address, arg->data, std::min(sizeof address, length));
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (waiting[i].urb->client_addr != address) continue;
            // Only the front URB is asked for (a libusb program that waits
            // for one transfer at a time has only one waiting).
            std::swap(waiting[0], waiting[i]);
            poll_waiting('R', 0);
            return 0;
        }
        return EINVAL;
    }

    int clear_halt(UMockdevIoctlData* arg) {
        UMockdevIoctlData* endpoint = resolve(arg, 0, sizeof(unsigned));
        if (!endpoint) return EFAULT;
        unsigned number = 0;
        std::memcpy(&number, endpoint->data, sizeof number);
        g_object_unref(endpoint);
        Bytes in;
        const Status status = sim.transfer('C', pipe_of(number), 0, {}, 0, in);
        return status == kOk ? 0 : status == kGone ? ENODEV : EPIPE;
    }
};

gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
    Unit& unit = *static_cast<Unit*>(user);
    std::lock_guard<std::mutex> hold(unit.lock);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    int error = 0;
    switch (umockdev_ioctl_client_get_request(client)) {
        case USBDEVFS_SUBMITURB: error = unit.submit(arg); break;
        case USBDEVFS_REAPURB: error = unit.reap(arg, true); break;
        case USBDEVFS_REAPURBNDELAY: error = unit.reap(arg, false); break;
        case USBDEVFS_DISCARDURB: error = unit.discard(arg); break;
        case USBDEVFS_CLEAR_HALT: error = unit.clear_halt(arg); break;
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_RESET: break;
        case USBDEVFS_GETDRIVER: error = ENODATA; break;  // no kernel driver holds the unit
        default: error = ENOTTY; break;
    }
    umockdev_ioctl_client_complete(client, error ? -1 : 0, error);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fputs("usage: garmin_usb_umockdev UNITS.umockdev DEVNODE SOCKET COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    static Unit unit;
    if (!unit.sim.connect(argv[3])) {
        std::fprintf(stderr, "garmin_usb_umockdev: no simulated unit at %s\n", argv[3]);
        return 2;
    }
    UMockdevTestbed* testbed = umockdev_testbed_new();
    GError* error = nullptr;
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(on_ioctl), &unit);
    if (!umockdev_testbed_add_from_file(testbed, argv[1], &error) ||
        !umockdev_testbed_attach_ioctl(testbed, argv[2], handler, &error)) {
        std::fprintf(stderr, "garmin_usb_umockdev: %s\n", error->message);
        return 2;
    }
    // The testbed has put UMOCKDEV_DIR into the environment; the wrapper
    // preloads umockdev's library into the command.
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> command{const_cast<char*>("umockdev-wrapper")};
        command.insert(command.end(), argv + 4, argv + argc);
        command.push_back(nullptr);
        ::execvp(command[0], command.data());
        std::perror("garmin_usb_umockdev: umockdev-wrapper");
        _exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    umockdev_testbed_detach_ioctl(testbed, argv[2], nullptr);
    g_object_unref(handler);
    g_object_unref(testbed);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
