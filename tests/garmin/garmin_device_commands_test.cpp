/*
 * One table checks which packets the light, contrast and power-off settings produce for a given
 * receiver. Settings and target go into device_command_packets, and shown() turns the result into
 * text, so that labels, bytes and order are compared together.
 */
#include "garmin/garmin_device_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk {
namespace {

// The packets as "label: bytes" for a readable comparison.
std::vector<std::string> shown(const std::vector<DevicePacket>& packets) {
    std::vector<std::string> out;
    for (const auto& p : packets) {
        std::string s = p.label;
        s += ':';
        // Bytes appear in decimal: the packet ID, the number of data bytes, then the data.
        for (uint8_t b : p.bytes) {
            s += ' ';
            s += std::to_string(b);
        }
        out.push_back(s);
    }
    return out;
}

TEST(GarminDeviceCommands, LightContrastAndPowerOff) {
    struct Case {
        const char* name;
        DeviceCommandSettings settings;
        DeviceTarget target;
        std::vector<std::string> packets;
    };
    // In order: product, software version, the packet ID used for power off and the code sent in
    // it.
    const DeviceTarget plain {45, 200, 10, 8};
    // A setting of -1 leaves light or contrast alone, while 0 is a request. The level 300 goes out
    // in one byte as 300 - 256 = 44; the power-off code takes two, low byte first, hence 26 0.
    const Case cases[] = {
        {"nothing asked", {}, plain, {}},
        {"light off, not II+", {0, -1, 0}, plain, {"Light off: 15 1 1"}},
        {"light on, not II+: data 0", {1, -1, 0}, plain, {"Light on: 15 1 0"}},
        {"light on, II+ 73: the level", {300, -1, 0}, {73, 200, 10, 8}, {"Light on, II+: 15 1 44"}},
        {"light off, II+ 97", {0, -1, 0}, {97, 200, 10, 8}, {"Light off II+: 15 1 0"}},
        {"72 takes a level but is off with 1", {0, -1, 0}, {72, 200, 10, 8}, {"Light off: 15 1 1"}},
        {"77 at 300 is not II+", {5, -1, 0}, {77, 300, 10, 8}, {"Light on: 15 1 0"}},
        {"77 at 301 is", {5, -1, 0}, {77, 301, 10, 8}, {"Light on, II+: 15 1 5"}},
        {"contrast 0 is sent", {-1, 0, 0}, plain, {"Set contrast: 11 1 0"}},
        {"power off, A011 code on an L002 link", {-1, -1, 1}, {20, 100, 11, 26}, {"Power off: 11 2 26 0"}},
        {"second power-off request sends none", {-1, -1, 2}, plain, {}},
        {"all three in order", {0, 9, 1}, plain, {"Light off: 15 1 1", "Set contrast: 11 1 9", "Power off: 10 2 8 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(device_command_packets(c.settings, c.target)), c.packets);
    }
}

}  // namespace
}  // namespace tesk
