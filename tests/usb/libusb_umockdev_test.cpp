// The libusb side against devices that umockdev plays: a Garmin protocol
// unit and a Garmin unit that is a drive (mass storage), described here byte
// by byte, with the real tesk run under umockdev-run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "support/scratch_dir.h"

#ifndef TESK_BINARY
#error "TESK_BINARY must name the built tesk program"
#endif

namespace tesk {
namespace {

bool umockdev_available() { return std::system("command -v umockdev-run >/dev/null 2>&1") == 0; }

// Device, configuration, interface and endpoint descriptors of a full-speed
// Garmin unit (vendor 091e) whose interface 0 has the given class and the
// three endpoints of the Garmin protocol: interrupt IN 0x81, bulk IN 0x82,
// bulk OUT 0x03, 64-byte packets.
std::string descriptors(const char* product_le, const char* interface_class) {
    return std::string("12011001") + "000000" + "40" + "1E09" + product_le + "0001" + "010200" + "01" +
           "09022700010100C032" + "09040000" + "03" + interface_class + "000000" + "0705810340000107058202400000" +
           "07050302400000";
}

std::string device(int number, const char* product, const char* product_le, const char* interface_class) {
    char num[8];
    std::snprintf(num, sizeof num, "%03d", number);
    return std::string("P: /devices/pci0000:00/0000:00:14.0/usb1/1-") + std::to_string(number) + "\n" +
           "N: bus/usb/001/" + num + "\n" + "E: DEVNAME=/dev/bus/usb/001/" + num + "\n" +
           "E: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\nE: BUSNUM=001\nE: DEVNUM=" + num + "\n" +
           "E: MAJOR=189\nE: MINOR=" + std::to_string(number) + "\n" + "A: busnum=1\nA: devnum=" +
           std::to_string(number) + "\nA: idVendor=091e\nA: idProduct=" + product +
           "\nA: bNumConfigurations=1\nA: speed=12\nA: manufacturer=Garmin International\n" +
           "H: descriptors=" + descriptors(product_le, interface_class) + "\n";
}

struct UmockdevRun {
    int code = -1;
    std::string output;
};

UmockdevRun under_umockdev(const std::string& dir, const std::string& port, const std::string& args) {
    // umockdev-run preloads its library ahead of a sanitizer build's runtime:
    // the runtime is told that this order is meant.
    const std::string command = "cd " + dir + " && ASAN_OPTIONS=verify_asan_link_order=0 TESK_COM1=" + port +
                                " TESK_TIMEOUT_DIVISOR=20 timeout 60 umockdev-run -d units.umockdev -- " +
                                TESK_BINARY + " " + args + " 2>&1";
    UmockdevRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = ::pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class LibusbUnderUmockdev : public ::testing::Test {
protected:
    void SetUp() override {
        if (!umockdev_available()) GTEST_SKIP() << "umockdev-run is not installed";
        scratch.write("units.umockdev", device(2, "0003", "0300", "FF") + "\n" + device(3, "2459", "5924", "08"));
    }
    ScratchDir scratch{"umockdev"};
};

TEST_F(LibusbUnderUmockdev, ListsTheProtocolUnitAndNotTheDrive) {
    const UmockdevRun run = under_umockdev(scratch.path().string(), "usb:list", "-i G45W");
    EXPECT_EQ(0, run.code) << run.output;
    EXPECT_EQ("usb:0  product 0003  bus 001 device 002\n", run.output);
}

TEST_F(LibusbUnderUmockdev, OpensClaimsAndEndsAsASilentReceiver) {
    // Without an ioctl script umockdev fails every transfer: the unit is
    // found, opened and claimed, the session start gets no answer and the
    // run ends as with a receiver that stays silent.
    const UmockdevRun run = under_umockdev(scratch.path().string(), "usb", "-i G45W");
    EXPECT_EQ(5, run.code) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("GPS Receiver not responding.")) << run.output;
}

TEST_F(LibusbUnderUmockdev, AUnitNotThereIsNamed) {
    const UmockdevRun run = under_umockdev(scratch.path().string(), "usb:1", "-i G45W");
    EXPECT_EQ(7, run.code) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("No Garmin USB unit usb:1 found (usb:list lists them)"))
        << run.output;
}

}  // namespace
}  // namespace tesk
