// The device commands that end every Garmin upload: backlight, display
// contrast and power off. None of them is acknowledged by the receiver.
#pragma once

#include <cstdint>
#include <vector>

namespace tesk {

// What the "-o G45Lx", "-o G45Cx" and "-o G45O" outputs asked for. The values
// stay for the rest of the run, so a later Garmin output sends the light and
// contrast commands again; power off goes out only while exactly one request
// has been made, so that a second "-o G45O" does not send it twice.
struct DeviceCommandSettings {
    int backlight_level = -1;  // -1: not given; 0: light off
    int contrast_level = -1;   // -1: not given
    int power_off_requests = 0;
};

extern DeviceCommandSettings device_command_settings;

// Back to a run that has asked for no device command.
void reset_device_commands();

// One unframed packet: identifier, size, data, and its trace label.
struct DevicePacket {
    std::vector<uint8_t> bytes;
    const char* label;
};

// The receiver the commands go to.
struct DeviceTarget {
    int product_id = 0;
    int software_version = 0;  // version × 100
    uint8_t command_pid = 10;  // identifier of command packets on the receiver's link
    int power_off_code = 8;    // command code of the receiver's command protocol
};

// The packets to send, in order: light, contrast, power off.
std::vector<DevicePacket> device_command_packets(const DeviceCommandSettings& settings, const DeviceTarget& target);

}  // namespace tesk
