// The libusb side against devices that umockdev plays: a Garmin protocol
// unit and a Garmin unit that is a drive (mass storage), described here byte
// by byte, with the real tesk run under umockdev-run. Whole sessions come from
// the simulated USB unit: it writes what it answered tesk's socket transport
// as an ioctl script, and umockdev plays that script to the libusb transport.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/simulator.h"
#include "usb/umockdev_units.h"

namespace tesk {
namespace {

using test::UmockdevRun;

// tesk on `port` under umockdev-run, with an ioctl script when given.
UmockdevRun under_umockdev(const std::string& dir, const std::string& port, const std::string& args,
                           const std::string& script = "") {
    return test::umockdev_run(dir, script, test::tesk_command(port, args));
}

class LibusbUnderUmockdev : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::umockdev_available()) GTEST_SKIP() << "umockdev-run is not installed";
        scratch.write("units.umockdev", test::garmin_units());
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
    int code = 0;        // tesk's exit code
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
    UmockdevRun over_socket(std::vector<std::string> options, const std::string& args,
                            const std::string& records = std::string(kWaypoints) + kTrack) {
        const std::string dir = scratch.path().string();
        scratch.write("records.txt", records);
        scratch.write("store.txt", kStore);
        options.insert(options.end(), {"--records", "records.txt", "--ioctl-script", "session.ioctl"});
        test::Simulator sim("garmin_usb_sim", options, dir);
        if (sim.device().empty()) return {};
        const UmockdevRun run =
            test::run_in(dir, test::kRunEnvironment + "env TESK_USB_SOCKET=" + sim.device() + " " +
                                  test::tesk_command("usb", args));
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
    ASSERT_EQ(session.code, socket.code) << socket.output;
    const std::string script = scratch.read("session.ioctl");
    ASSERT_EQ(std::string::npos, script.find("timed out")) << script;
    EXPECT_NE(std::string::npos, script.find(session.script)) << script;

    const UmockdevRun replay = under_umockdev(scratch.path().string(), "usb", session.args, "session.ioctl");
    EXPECT_EQ(session.code, replay.code) << replay.output;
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

// A unit without a protocol array leaves tesk waiting for one until its
// time-out, a wait that an ioctl script cannot hold (umockdev completes every
// URB of a script at once): the simulated unit plays it live instead. The
// read times out in libusb, the URB is discarded, the capability table
// gives the protocols and the session ends as over the socket.
TEST_F(SessionReplay, ALiveUnitLetsAReadTimeOut) {
    if (!test::live_unit_available()) GTEST_SKIP() << "garmin_usb_umockdev is not built (needs libumockdev-dev)";
    const std::vector<std::string> options = {"--product", "95", "--version", "300", "--description", "GPS-II-Plus"};
    const std::string records = "waypoints D103 ident=AB lat=45.5 lon=-90.25 cmnt=\"BY THE LAKE\" smbl=8 dspl=2\n";
    const UmockdevRun socket = over_socket(options, "-i G45W", records);
    ASSERT_EQ(0, socket.code) << socket.output;

    std::vector<std::string> live_options = options;
    live_options.insert(live_options.end(), {"--records", "records.txt", "--ioctl-script", "live.ioctl"});
    test::Simulator sim("garmin_usb_sim", live_options, scratch.path().string());
    ASSERT_FALSE(sim.device().empty()) << "garmin_usb_sim did not start";
    const UmockdevRun live =
        test::with_live_unit(scratch.path().string(), sim.device(), test::tesk_command("usb", "-i G45W"));
    EXPECT_EQ(0, sim.stop());
    EXPECT_EQ(0, live.code) << live.output;
    EXPECT_EQ(socket.output, live.output);
    EXPECT_NE(std::string::npos, live.output.find("BY THE LAKE")) << live.output;
    EXPECT_NE(std::string::npos, scratch.read("live.ioctl").find("a read on the interrupt pipe timed out here"));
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
                "SUMMIT", " 3 130 -32 0 4108 0 0 "},
        // The unit leaves the bus after the protocol array: the read after
        // tesk's command fails with -ENODEV.
        Session{"unplug", unit({"--fault", "unplug-2", "--protocols", "P000,L001,A010,A100,D108"}), "-i G45W",
                "GPS Receiver not responding.", " 1 129 -19 0 4108 0 0 ", 5}),
    [](const ::testing::TestParamInfo<Session>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tesk
