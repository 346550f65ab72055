// The simulator stands in for a unit in the upload cases: a host fault it
// does not notice would pass them. Each case sends it a few upload frames
// by hand and expects its exit code: 0 when all is as a unit wants it, 3
// when a check failed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "lowrance/lowrance_frame.h"
#include "lowrance/lowrance_records.h"
#include "support/scratch_dir.h"
#include "support/simulator.h"

namespace tesk {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTrail1 = 0x00010000;  // the simulator's buffer of trail 1

struct Frame {
    uint16_t code;
    Bytes data;
};

Bytes memory_write(uint32_t address, const Bytes& bytes) {
    Bytes d;
    append_le32(d, address);
    d.insert(d.end(), bytes.begin(), bytes.end());
    return d;
}

Bytes be(std::initializer_list<uint32_t> values) {
    Bytes d;
    for (uint32_t v : values) append_be32(d, v);
    return d;
}

// A 56-byte buffer (9 delta slots and the checksum) holding one delta.
std::vector<Frame> trail_upload(uint32_t checksum_change, uint32_t final_address_change) {
    const uint32_t start = kTrail1 + 16, end = start + 4, delta = 0x0001FFFF;
    const uint32_t sum = 100 + 200 + start + end + delta + checksum_change;
    Bytes last(32, 0);
    const Bytes tail = be({sum});
    last.insert(last.end(), tail.begin(), tail.end());
    return {{kSendLowrMem, memory_write(kTrail1, be({100, 200, start, end}))},
            {kSendLowrMem, memory_write(start, be({delta}))},
            {kSendLowrMem, memory_write(end + final_address_change, last)}};
}

Bytes waypoint(uint16_t slot) {
    Bytes d;
    append_le16(d, slot);
    d.push_back(1);
    d.push_back(2);
    d.resize(29, 0);
    d[12] = 'A';
    return d;
}

Bytes route(uint16_t point) {
    // Sized first: GCC 12 at -O3 takes a resize of the three-byte list for an overflow.
    Bytes d(16, 0);
    d[2] = 1;
    append_le16(d, point);
    return d;
}

struct Case {
    const char* what;
    std::vector<Frame> frames;
    int exit_code;
};

void send_all(const std::string& device, const std::vector<Frame>& frames) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << device;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    for (const Frame& f : frames) {
        const Bytes bytes = lowr_frame(f.code, f.data);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // The display parameters come with 17 data bytes and their sum, the
        // other answers are a header alone. Reading each answer whole makes
        // sure the simulator has taken every command before it is stopped.
        const std::size_t expected = kLowrHeaderSize + (f.code == kGetLowrDispParams ? 18 : 0);
        std::size_t got = 0;
        uint8_t answer[64];
        while (got < expected) {
            pollfd p{fd, POLLIN, 0};
            ASSERT_GT(::poll(&p, 1, 5000), 0) << "no answer to " << std::hex << f.code;
            const ssize_t n = ::read(fd, answer, std::min(sizeof answer, expected - got));
            ASSERT_GT(n, 0);
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}

TEST(LowrSimulatorChecks, UploadFaultsEndTheSimulatorWithExitCode3) {
    std::vector<Frame> unfrozen{{kGetLowrDispParams, {}}, {kUnfreezeLowrDisp, {}}};
    std::vector<Frame> unfinished = trail_upload(0, 0);
    unfinished.pop_back();
    const Case cases[] = {
        {"a sound trail upload", trail_upload(0, 0), 0},
        {"a wrong checksum", trail_upload(1, 0), 3},
        {"a gap before the final block", trail_upload(0, 4), 3},
        {"a trail never finished", unfinished, 3},
        {"waypoints within the slots", {{kSendLowrWPT, waypoint(4)}}, 0},
        {"a waypoint beyond the slots", {{kSendLowrWPT, waypoint(5)}}, 3},
        {"a route of a waypoint sent", {{kSendLowrWPT, waypoint(1)}, {kSendLowrRoutes, route(1)}}, 0},
        {"a route of an empty slot", {{kSendLowrWPT, waypoint(1)}, {kSendLowrRoutes, route(2)}}, 3},
        {"fewer icons than announced", {{kSendNumOfIconsToSend, {2, 0}}, {kSendLowrIcons, Bytes(11, 0)}}, 3},
        {"an unfrozen display", unfrozen, 0},
        {"a display left frozen", {unfrozen[0]}, 3},
    };
    ScratchDir dir("lowr_sim_checks");
    std::ofstream(dir.path() / "unit.txt") << "id waypoints 5 icons 5 trails 1\nring 1 56 0\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::Simulator sim("lowrance_sim", {"--contents", "unit.txt", "--display", "16,2"}, dir.path().string());
        ASSERT_FALSE(sim.device().empty());
        send_all(sim.device(), c.frames);
        EXPECT_EQ(sim.stop(), c.exit_code);
    }
}

}  // namespace
}  // namespace tesk
