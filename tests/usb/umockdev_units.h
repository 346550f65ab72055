// Garmin USB units that umockdev plays to the libusb programs of a test: the
// device descriptions, and runs of a command under umockdev-run (an ioctl
// script serves the transfers) or under garmin_usb_umockdev (the simulated
// unit serves them live).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef TESK_BINARY
#error "TESK_BINARY must name the built tesk program"
#endif
#ifndef TESK_TOOLS_DIR
#error "TESK_TOOLS_DIR must name the directory of the built simulators"
#endif

namespace tesk::test {

inline bool umockdev_available() { return std::system("command -v umockdev-run >/dev/null 2>&1") == 0; }

// garmin_usb_umockdev is built only where libumockdev's headers are.
inline bool live_unit_available() {
    return ::access((std::string(TESK_TOOLS_DIR) + "/garmin_usb_umockdev").c_str(), X_OK) == 0;
}

// Device, configuration, interface and endpoint descriptors of a full-speed
// Garmin unit (vendor 091e) whose interface 0 has the given class and the
// three endpoints of the Garmin protocol: interrupt IN 0x81, bulk IN 0x82,
// bulk OUT 0x03, 64-byte packets. A protocol unit is vendor-specific (FF)
// in its device descriptor too, as GPSBabel requires; a drive leaves the
// class to its interface (00).
inline std::string descriptors(const char* product_le, const char* interface_class) {
    const std::string device_class = std::string(interface_class) == "FF" ? "FF" : "00";
    return std::string("12011001") + device_class + "0000" + "40" + "1E09" + product_le + "0001" + "010200" + "01" +
           "09022700010100C032" + "09040000" + "03" + interface_class + "000000" + "0705810340000107058202400000" +
           "07050302400000";
}

inline std::string device(int number, const char* product, const char* product_le, const char* interface_class) {
    char num[8];
    std::snprintf(num, sizeof num, "%03d", number);
    return std::string("P: /devices/pci0000:00/0000:00:14.0/usb1/1-") + std::to_string(number) + "\n" +
           "N: bus/usb/001/" + num + "\n" + "E: DEVNAME=/dev/bus/usb/001/" + num + "\n" +
           "E: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\nE: BUSNUM=001\nE: DEVNUM=" + num + "\n" +
           "E: MAJOR=189\nE: MINOR=" + std::to_string(number) + "\n" + "A: busnum=1\nA: devnum=" +
           std::to_string(number) + "\nA: idVendor=091e\nA: idProduct=" + product +
           "\nA: bNumConfigurations=1\nA: bConfigurationValue=1\nA: speed=12\nA: manufacturer=Garmin International\n" +
           "H: descriptors=" + descriptors(product_le, interface_class) + "\n";
}

// A protocol unit at /dev/bus/usb/001/002 and a drive unit (mass storage)
// at 003: the file units.umockdev of the runs below.
inline std::string garmin_units() {
    return device(2, "0003", "0300", "FF") + "\n" + device(3, "2459", "5924", "08");
}

struct UmockdevRun {
    int code = -1;
    std::string output;  // standard output and error
};

inline UmockdevRun run_in(const std::string& dir, const std::string& command_line) {
    const std::string command = "cd " + dir + " && " + command_line + " 2>&1";
    UmockdevRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = ::pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// umockdev preloads its library ahead of a sanitizer build's runtime: the
// runtime is told that this order is meant. tesk's clock and time-outs are
// fixed for all runs.
inline const std::string kRunEnvironment =
    "ASAN_OPTIONS=verify_asan_link_order=0 TESK_NOW=946728000 TESK_TIMEOUT_DIVISOR=20 timeout 60 ";

inline std::string tesk_command(const std::string& port, const std::string& args) {
    return "env TESK_COM1=" + port + " " + TESK_BINARY + " " + args;
}

// The command under umockdev-run with the units of units.umockdev; with an
// ioctl script for the protocol unit when `script` is given.
inline UmockdevRun umockdev_run(const std::string& dir, const std::string& script, const std::string& command) {
    const std::string ioctl = script.empty() ? "" : " -i /dev/bus/usb/001/002=" + script;
    return run_in(dir, kRunEnvironment + "umockdev-run -d units.umockdev" + ioctl + " -- " + command);
}

// The command with the protocol unit played live by the simulated unit
// listening on `socket`.
inline UmockdevRun with_live_unit(const std::string& dir, const std::string& socket, const std::string& command) {
    return run_in(dir, kRunEnvironment + TESK_TOOLS_DIR + "/garmin_usb_umockdev units.umockdev /dev/bus/usb/001/002 " +
                           socket + " " + command);
}

}  // namespace tesk::test
