// A simulated Garmin USB unit for the whole-program tests: garmin_sim plays
// the receiver on a pseudo-terminal, and this bridge turns its serial frames
// into the unit's USB pipes, served over a Unix socket (the transfer requests
// of tesk's socket transport, src/usb/socket_transport.h).
//
//   garmin_usb_sim [--fault F] [garmin_sim options...]
//
// Prints the socket's path (a case's sim file names TESK_USB_SOCKET as its
// variable); run tesk with TESK_COM1=usb. Small packets of the unit come on
// the interrupt pipe, the rest on bulk after Data Available, ended by a
// zero-length packet. Faults: no-session (Start Session unanswered), stall
// (the first bulk read stalls, clearing mends it), stall-forever (every read
// after the session stalls and clearing fails), short-read (the product data
// loses its last bytes), pending (Data Available, then no data), unplug-N
// (the unit leaves the bus after sending N packets).
//
// --ioctl-script FILE writes the session's transfers as a umockdev ioctl
// script for the unit at --usb-device PATH (default /dev/bus/usb/001/002):
// umockdev-run then plays the same session to tesk's libusb transport. A
// read that timed out has no URB that umockdev can replay: the script
// notes it in a comment. Besides tesk's requests the socket takes 'P', a read
// whose time-out the host does not see (garmin_usb_umockdev polls with it
// for a URB that waits), so it is not noted.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "garmin_sim/frame.h"
#include "garmin_usb_sim/usbdevfs_script.h"

namespace {

using Bytes = std::vector<uint8_t>;
using garmin_sim::Packet;
using garmin_usb_sim::UsbdevfsScript;

enum Status : uint8_t { kOk = 0, kTimeout = 1, kStall = 2 };
enum Pipe : uint8_t { kInterrupt = 0, kBulk = 1 };

volatile sig_atomic_t stop = 0;
void on_term(int) { stop = 1; }

Bytes usb_packet(uint8_t type, uint16_t id, const Bytes& data) {
    Bytes b(12 + data.size(), 0);
    b[0] = type;
    b[4] = static_cast<uint8_t>(id);
    b[5] = static_cast<uint8_t>(id >> 8);
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(data.size() >> (8 * i));
    if (!data.empty()) std::memcpy(b.data() + 12, data.data(), data.size());
    return b;
}

uint32_t get32(const uint8_t* at) { return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24); }

int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool write_all(int fd, const uint8_t* bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, bytes, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        bytes += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

uint8_t endpoint_of(Pipe pipe) { return pipe == kBulk ? garmin_usb_sim::kBulkIn : garmin_usb_sim::kInterruptIn; }

struct Bridge {
    UsbdevfsScript* script = nullptr;
    std::string fault;
    long unplug_after = -1;
    int pty = -1;
    int client = -1;
    std::deque<Bytes> pipes[2];
    bool stalled_once = false;
    bool session = false;
    long unit_packets = 0;
    // A read waiting for data.
    bool reading = false;
    Pipe read_pipe = kInterrupt;
    bool note_timeout = true;
    bool left_bus = false;
    std::size_t read_capacity = 0;
    int64_t read_deadline = 0;
    Bytes request;  // bytes of a request still arriving

    void answer(uint8_t status, const Bytes& data = {}) {
        uint8_t head[5] = {status};
        for (int i = 0; i < 4; ++i) head[1 + i] = static_cast<uint8_t>(data.size() >> (8 * i));
        if (!write_all(client, head, 5) || (!data.empty() && !write_all(client, data.data(), data.size()))) unplug();
    }

    // The unit leaves the bus: a read that waits fails at once, else the
    // host's next transfer does (the script's last URB).
    void leave_bus() {
        if (reading) unplug();
        else left_bus = true;
    }

    void unplug() {
        if (reading) script->failed(endpoint_of(read_pipe), read_capacity, -ENODEV);
        if (client >= 0) ::close(client);
        client = -1;
        reading = false;
    }

    void serve_read() {
        std::deque<Bytes>& q = pipes[read_pipe];
        if (q.empty()) {
            if (now_ms() >= read_deadline) {
                reading = false;
                if (note_timeout)
                    script->comment(std::string("a read on the ") + (read_pipe == kBulk ? "bulk" : "interrupt") +
                                " pipe timed out here");
                answer(kTimeout);
            }
            return;
        }
        reading = false;
        Bytes b = std::move(q.front());
        q.pop_front();
        if (b.size() > read_capacity) b.resize(read_capacity);
        script->received(endpoint_of(read_pipe), read_capacity, b.data(), b.size());
        answer(kOk, b);
    }

    void from_host(uint8_t op, uint8_t pipe, uint32_t timeout, const Bytes& data) {
        if (left_bus) {
            if (op == 'W') script->refused(data.data(), data.size(), -ENODEV);
            if (op == 'R' || op == 'P')
                script->failed(endpoint_of(pipe == kBulk ? kBulk : kInterrupt), data.size(), -ENODEV);
            unplug();
            return;
        }
        if (op == 'C') {
            answer(fault == "stall-forever" ? kStall : kOk);
            return;
        }
        if (op == 'W') {
            if (data.size() >= 12) {
                const uint8_t type = data[0];
                const unsigned id = data[4] | (data[5] << 8);
                if (type == 0 && id == 5 && fault != "no-session") {
                    session = true;
                    pipes[kInterrupt].push_back(usb_packet(0, 6, {0x39, 0x30, 0, 0}));
                } else if (type == 20) {
                    Packet p;
                    p.id = static_cast<uint8_t>(id);
                    p.data.assign(data.begin() + 12, data.end());
                    const Bytes frame = garmin_sim::encode(p);
                    if (::write(pty, frame.data(), frame.size()) < 0) std::perror("garmin_usb_sim: pty");
                }
            }
            script->sent(data.data(), data.size());
            answer(kOk);
            return;
        }
        if (session && (fault == "stall-forever" || (fault == "stall" && pipe == kBulk && !stalled_once))) {
            stalled_once = true;
            script->failed(endpoint_of(pipe == kBulk ? kBulk : kInterrupt), data.size(), -EPIPE);
            answer(kStall);
            return;
        }
        reading = true;
        note_timeout = op != 'P';
        read_pipe = pipe == kBulk ? kBulk : kInterrupt;
        read_capacity = 0;
        read_deadline = now_ms() + timeout;
        read_capacity = data.size();
        serve_read();
    }

    void from_unit(const Packet& p) {
        if (p.id == 6 || p.id == 21) return;  // its acknowledgement of a host packet
        const Packet ack{6, {p.id, 0}};
        const Bytes frame = garmin_sim::encode(ack);
        if (::write(pty, frame.data(), frame.size()) < 0) std::perror("garmin_usb_sim: pty");
        if (unplug_after >= 0 && unit_packets >= unplug_after) {
            leave_bus();
            return;
        }
        ++unit_packets;
        Bytes usb = usb_packet(20, p.id, p.data);
        if (fault == "short-read" && p.id == 255) {
            usb.resize(usb.size() - 5);
            pipes[kInterrupt].push_back(usb);
            return;
        }
        if (fault == "pending") {
            pipes[kInterrupt].push_back(usb_packet(0, 2, {}));
            return;
        }
        if (usb.size() < 64) {
            pipes[kInterrupt].push_back(usb);
            return;
        }
        pipes[kInterrupt].push_back(usb_packet(0, 2, {}));
        pipes[kBulk].push_back(usb);
        pipes[kBulk].push_back({});
    }

    // Takes whole requests out of the bytes from the host.
    void take_requests() {
        for (;;) {
            if (request.size() < 10) return;
            const uint8_t op = request[0];
            const uint32_t length = get32(request.data() + 6);
            const std::size_t body = op == 'W' ? length : 0;
            if (request.size() < 10 + body) return;
            Bytes data(request.begin() + 10, request.begin() + 10 + static_cast<long>(body));
            if (op == 'R' || op == 'P') data.resize(length);  // only its size counts: the capacity
            const uint8_t pipe = request[1];
            const uint32_t timeout = get32(request.data() + 2);
            request.erase(request.begin(), request.begin() + 10 + static_cast<long>(body));
            from_host(op, pipe, timeout, data);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    Bridge bridge;
    std::string script_path;
    std::string usb_device = "/dev/bus/usb/001/002";
    std::vector<std::string> sim_args;
    // garmin_sim lives next to this program.
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string me = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : argv[0];
    sim_args.push_back(me.substr(0, me.find_last_of('/') + 1) + "garmin_sim");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fault") == 0 && i + 1 < argc) {
            bridge.fault = argv[++i];
            if (bridge.fault.rfind("unplug-", 0) == 0) bridge.unplug_after = std::atol(bridge.fault.c_str() + 7);
        } else if (std::strcmp(argv[i], "--ioctl-script") == 0 && i + 1 < argc) {
            script_path = argv[++i];
        } else if (std::strcmp(argv[i], "--usb-device") == 0 && i + 1 < argc) {
            usb_device = argv[++i];
        } else {
            sim_args.push_back(argv[i]);
        }
    }
    sim_args.push_back("--raw");
    UsbdevfsScript script(script_path, usb_device);
    bridge.script = &script;

    signal(SIGTERM, on_term);
    signal(SIGINT, on_term);
    int out[2];
    if (::pipe(out) != 0) return 2;
    const pid_t sim = ::fork();
    if (sim == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        std::vector<char*> argv_sim;
        for (std::string& a : sim_args) argv_sim.push_back(a.data());
        argv_sim.push_back(nullptr);
        ::execv(argv_sim[0], argv_sim.data());
        _exit(127);
    }
    ::close(out[1]);
    std::string device;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') device += c;
    bridge.pty = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (bridge.pty < 0) {
        std::fprintf(stderr, "garmin_usb_sim: no pty from garmin_sim ('%s')\n", device.c_str());
        return 2;
    }

    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return 2;
    const std::string path = std::string(cwd) + "/usb.sock";
    ::unlink(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return 2;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0) {
        std::perror("garmin_usb_sim: socket");
        return 2;
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    garmin_sim::Decoder decoder;
    while (!stop) {
        pollfd fds[3] = {{listener, POLLIN, 0}, {bridge.pty, POLLIN, 0}, {bridge.client, POLLIN, 0}};
        int timeout = -1;
        if (bridge.reading) timeout = static_cast<int>(std::max<int64_t>(0, bridge.read_deadline - now_ms()));
        if (::poll(fds, bridge.client >= 0 ? 3 : 2, timeout) < 0) continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (bridge.client < 0) bridge.client = fd;
            else ::close(fd);
        }
        if (fds[1].revents & POLLIN) {
            uint8_t buffer[512];
            const ssize_t n = ::read(bridge.pty, buffer, sizeof buffer);
            Packet p;
            for (ssize_t i = 0; i < n; ++i)
                if (decoder.feed(buffer[i], p) == garmin_sim::Decoder::Result::packet) bridge.from_unit(p);
        }
        if (bridge.client >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) {
            uint8_t buffer[4096];
            const ssize_t n = ::recv(bridge.client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                bridge.unplug();
            } else {
                bridge.request.insert(bridge.request.end(), buffer, buffer + n);
                if (!bridge.reading) bridge.take_requests();
            }
        }
        if (bridge.reading && bridge.client >= 0) {
            bridge.serve_read();
            if (!bridge.reading) bridge.take_requests();
        }
    }
    ::kill(sim, SIGTERM);
    int status = 0;
    ::waitpid(sim, &status, 0);
    ::unlink(path.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
