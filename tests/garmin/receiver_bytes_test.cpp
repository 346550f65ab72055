// The Garmin link layer must survive whatever a receiver or a noisy line
// sends: pseudo-random byte streams, and streams built from pieces of real
// frames, run through the identification as the fuzz target does. Each run
// must end with a receiver's exit code; the sanitizer build catches faults
// in memory.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "fuzz/garmin_receiver_bytes.h"
#include "garmin_wire.h"

namespace tesk {
namespace {

TEST(GarminReceiverBytes, RandomAndMangledStreamsEndTheRunCleanly) {
    std::mt19937 random(12);
    const std::vector<std::vector<uint8_t>> pieces = {
        test::ack(10), test::ack(254), test::nak(254),
        test::wire(255, {77, 0, 0x69, 1, 'G', 'P', 'S', 0}),
        test::wire(253, {'P', 0, 0, 'L', 1, 0, 'A', 10, 0, 'A', 100, 0, 'D', 103, 0}),
        test::wire(253, {'L', 2, 0, 'A', 201, 0}),
        {0x10}, {0x10, 0x10}, {0x10, 0x03}, {0x03},
    };
    std::map<int, int> endings;
    ::testing::internal::CaptureStderr();
    for (int run = 0; run < 3000; ++run) {
        std::vector<uint8_t> bytes;
        const int parts = static_cast<int>(random() % 12);
        for (int p = 0; p < parts; ++p) {
            if (random() % 3 == 0) {
                const std::size_t n = random() % 300;
                for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(random()));
            } else {
                const auto& piece = pieces[random() % pieces.size()];
                bytes.insert(bytes.end(), piece.begin(), piece.end());
                if (random() % 4 == 0 && !bytes.empty()) bytes[random() % bytes.size()] ^= 1u << (random() % 8);
            }
        }
        ++endings[feed_garmin_receiver_bytes(bytes.data(), bytes.size())];
    }
    ::testing::internal::GetCapturedStderr();
    // Each stream ends as a receiver run ends: still going, silent or gone (5),
    // too many damaged packets (6), a broken protocol (7), unknown protocols
    // (10); never through any other exit.
    for (const auto& [code, count] : endings) {
        SCOPED_TRACE(count);
        EXPECT_TRUE(code == -1 || code == 5 || code == 6 || code == 7 || code == 10) << "exit code " << code;
    }
}

}  // namespace
}  // namespace tesk
