// The libusb side against devices that umockdev plays: a Garmin protocol
// unit and a Garmin unit that is a drive (mass storage), described here byte
// by byte, with the real tesk run under umockdev-run. Whole sessions come from
// the simulated USB unit: it writes what it answered tesk's socket transport
// as an ioctl script, and umockdev plays that script to the libusb transport.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>
#include <sys/wait.h>

#include "support/scratch_dir.h"
#include "support/simulator.h"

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
           "\nA: bNumConfigurations=1\nA: bConfigurationValue=1\nA: speed=12\nA: manufacturer=Garmin International\n" +
           "H: descriptors=" + descriptors(product_le, interface_class) + "\n";
}

struct UmockdevRun {
    int code = -1;
    std::string output;
};

UmockdevRun run_in(const std::string& dir, const std::string& command_line) {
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

// tesk on `port` under umockdev-run with the units of units.umockdev; with
// an ioctl script for the protocol unit when `script` is given.
UmockdevRun under_umockdev(const std::string& dir, const std::string& port, const std::string& args,
                           const std::string& script = "") {
    // umockdev-run preloads its library ahead of a sanitizer build's runtime:
    // the runtime is told that this order is meant.
    const std::string ioctl = script.empty() ? "" : " -i /dev/bus/usb/001/002=" + script;
    return run_in(dir, "ASAN_OPTIONS=verify_asan_link_order=0 TESK_NOW=946728000 TESK_COM1=" + port +
                           " TESK_TIMEOUT_DIVISOR=20 timeout 60 umockdev-run -d units.umockdev" + ioctl + " -- " +
                           TESK_BINARY + " " + args);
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

// One session of the simulated unit: its options, and tesk's.
struct Session {
    const char* name;
    std::vector<std::string> unit;
    const char* args;
    const char* shows;   // in tesk's output
    const char* script;  // in the script: a URB the session must have had
};

void PrintTo(const Session& session, std::ostream* out) { *out << session.name; }

const char* const kWaypoints =
    "waypoints D108 ident=CAMP lat=45.5 lon=-90.25 cmnt=\"BY THE LAKE\" smbl=8\n"
    "waypoints D108 ident=SUMMIT lat=-33.875 lon=151.2 alt=1234.5 cmnt=\"A COMMENT THAT FILLS THE PACKET\"\n";
const char* const kTrack =
    "track D310 trk_ident=\"MORNING\"\n"
    "track D301 lat=45 lon=-90 time=1999-12-31T10:00:00Z alt=1 new_trk=1\n"
    "track D301 lat=45.001 lon=-90.001 time=1999-12-31T10:01:00Z alt=250.5 new_trk=0\n";
const char* const kStore =
    "W  AB              N45 30.0000 W090 15.0000 Sat Jan 01 12:00:00 2000 X\n"
    "W  LONGNAME        N45 31.0000 W090 16.0000 Sat Jan 01 12:00:00 2000 A COMMENT\n";

std::vector<std::string> unit(std::vector<std::string> options) {
    options.insert(options.begin(), {"--product", "999", "--version", "320", "--description", "GPSMAP-60"});
    return options;
}

class SessionReplay : public LibusbUnderUmockdev, public ::testing::WithParamInterface<Session> {
protected:
    // tesk with the simulated unit over the socket transport; the unit
    // writes the session to session.ioctl.
    UmockdevRun over_socket(std::vector<std::string> options, const std::string& args) {
        const std::string dir = scratch.path().string();
        scratch.write("records.txt", std::string(kWaypoints) + kTrack);
        scratch.write("store.txt", kStore);
        options.insert(options.end(), {"--records", "records.txt", "--ioctl-script", "session.ioctl"});
        test::Simulator sim("garmin_usb_sim", options, dir);
        if (sim.device().empty()) return {};
        const UmockdevRun run = run_in(dir, "TESK_NOW=946728000 TESK_COM1=usb TESK_USB_SOCKET=" + sim.device() +
                                                " " + TESK_BINARY + " " + args);
        EXPECT_EQ(0, sim.stop());
        return run;
    }
};

// tesk's session with the simulated unit over the socket transport, and the
// same session played by umockdev to the libusb transport, end alike: the
// libusb transport submitted exactly the URBs the unit answered, sending
// the same bytes.
TEST_P(SessionReplay, EndsAsOverTheSocket) {
    const Session& session = GetParam();
    const UmockdevRun socket = over_socket(session.unit, session.args);
    ASSERT_EQ(0, socket.code) << socket.output;
    const std::string script = scratch.read("session.ioctl");
    ASSERT_EQ(std::string::npos, script.find("timed out")) << script;
    EXPECT_NE(std::string::npos, script.find(session.script)) << script;

    const UmockdevRun replay = under_umockdev(scratch.path().string(), "usb", session.args, "session.ioctl");
    EXPECT_EQ(0, replay.code) << replay.output;
    EXPECT_EQ(socket.output, replay.output);
    EXPECT_NE(std::string::npos, replay.output.find(session.shows)) << replay.output;
}

// The replay serves only the URBs of its session: a run that asks for
// tracks where the unit was asked for waypoints finds its command refused
// and ends as with a unit that does not answer.
TEST_F(SessionReplay, AnotherSessionIsNotServed) {
    ASSERT_EQ(0, over_socket(unit({"--protocols", "P000,L001,A010,A100,D108,A301,D310,D301"}), "-i G45W").code);
    const UmockdevRun replay = under_umockdev(scratch.path().string(), "usb", "-i G45T", "session.ioctl");
    EXPECT_EQ(5, replay.code) << replay.output;
    EXPECT_NE(std::string::npos, replay.output.find("GPS Receiver not responding.")) << replay.output;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, SessionReplay,
    ::testing::Values(
        // Waypoints come on the bulk pipe after Data Available, each ended
        // by a zero-length packet; track points are small enough for the
        // interrupt pipe.
        Session{"waypoint_download", unit({"--protocols", "P000,L001,A010,A100,D108"}), "-i G45W",
                "A COMMENT THAT FILLS THE PACKET", " 3 130 0 0 4108 0 0 "},
        Session{"track_download", unit({"--protocols", "P000,L001,A010,A100,D108,A301,D310,D301"}), "-i G45T",
                "T  N45 00.0600 W090 00.0600", " 1 129 0 0 4108 33 0 1400000022"},
        // Every byte tesk sends must be the script's: the upload's packets
        // are compared whole.
        Session{"waypoint_upload", unit({"--protocols", "P000,L001,A010,A100,D108"}), "-i store.txt -o G45",
                "W00002", " 3 3 0 0 "},
        // The first bulk read stalls (-EPIPE); tesk clears the halt and
        // reads again.
        Session{"bulk_stall", unit({"--fault", "stall", "--protocols", "P000,L001,A010,A100,D108"}), "-i G45W",
                "SUMMIT", " 3 130 -32 0 4108 0 0 "}),
    [](const ::testing::TestParamInfo<Session>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tesk
