/*
 * Turns the light, contrast and power-off settings into unframed packets for a given receiver. The
 * settings live in one global that a reset puts back to its defaults, while device_command_packets
 * reads only its arguments and sends nothing itself. A setting that was not given adds no packet,
 * so the result may be empty.
 */
#include "garmin/garmin_device_commands.h"

#include "base/run_steps.h"

namespace tesk {

DeviceCommandSettings device_command_settings;

void reset_device_commands() { device_command_settings = DeviceCommandSettings{}; }

namespace {
const RunResetStep reset_at_start{&reset_device_commands};
}  // namespace

namespace {

constexpr uint8_t kPidContrast = 11;
constexpr uint8_t kPidBacklight = 15;

// The receivers whose light command carries a level (on) or 0 (off); the
// others take 0 for on and 1 for off.
bool light_on_takes_level(const DeviceTarget& t) {
    return t.product_id == 72 || t.product_id == 73 || t.product_id == 97 ||
           (t.product_id == 77 && t.software_version > 300);
}

bool light_off_is_zero(const DeviceTarget& t) { return t.product_id == 73 || t.product_id == 97; }

// Keeps the low eight bits without clamping, so a level of 300 goes out as 44.
uint8_t low_byte(int value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace

std::vector<DevicePacket> device_command_packets(const DeviceCommandSettings& settings, const DeviceTarget& target) {
    std::vector<DevicePacket> packets;
    if (settings.backlight_level != -1) {
        if (settings.backlight_level == 0) {
            if (light_off_is_zero(target))
                packets.push_back({{kPidBacklight, 1, 0}, "Light off II+"});
            else
                packets.push_back({{kPidBacklight, 1, 1}, "Light off"});
        } else if (light_on_takes_level(target)) {
            packets.push_back({{kPidBacklight, 1, low_byte(settings.backlight_level)}, "Light on, II+"});
        } else {
            packets.push_back({{kPidBacklight, 1, 0}, "Light on"});
        }
    }
    if (settings.contrast_level >= 0)
        packets.push_back({{kPidContrast, 1, low_byte(settings.contrast_level)}, "Set contrast"});
    // The command code takes two data bytes, low byte first with the high byte fixed at 0: the
    // default target gives {10, 2, 8, 0}.
    if (settings.power_off_requests == 1)
        packets.push_back({{target.command_pid, 2, low_byte(target.power_off_code), 0}, "Power off"});
    return packets;
}

}  // namespace tesk
