// Accented names between tesk and GPSBabel: OziExplorer files hold
// Windows-1252 (as OziExplorer and GPSBabel write them), GPX holds UTF-8.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "formats/gpsbabel_peer.h"

namespace tesk {
namespace {

using peer::tesk_command;

// Holds accents both in names and in a comment, so that the conversion is tested on more than one
// field.
constexpr const char* kAccentedGpx =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "<wpt lat=\"64.1466\" lon=\"-21.9426\"><name>Reykjavík</name><cmt>Café Crème</cmt></wpt>\n"
    "<wpt lat=\"45.8500\" lon=\"6.8600\"><name>Goûter</name></wpt>\n"
    "</gpx>\n";

// Asks the shell whether the program can be found and discards its output, leaving just the exit
// status. The XML check is an extra, so its absence does not skip a test.
bool xmllint_available() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

TEST(CharsetGpsbabelTest, GpsbabelsOziWaypointsBecomeUtf8Gpx) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    peer::ScratchDir dir("charset_from_gpsbabel");
    dir.write("in.gpx", kAccentedGpx);
    // The other program makes the input, so the test does not depend on tesk's own idea of the
    // format.
    ASSERT_EQ(dir.run("gpsbabel -i gpx -f in.gpx -o ozi -F babel.wpt", "babel"), 0);
    // GPSBabel's file holds the Windows-1252 byte of í, not UTF-8.
    ASSERT_NE(dir.read("babel.wpt").find("Reykjav\xED" "k"), std::string::npos);
    // The second argument names the log, which is printed if the command fails.
    ASSERT_EQ(dir.run(tesk_command("-i babel.wpt -o out.gpx"), "tesk"), 0) << dir.read("tesk.log");
    const std::string gpx = dir.read("out.gpx");
    // The names keep the case the file gives them.
    EXPECT_NE(gpx.find("<name>Reykjavík</name>"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<name>Goûter</name>"), std::string::npos) << gpx;
    if (xmllint_available()) {
        // A Windows-1252 byte copied unconverted would be invalid UTF-8, which this check rejects
        // anywhere in the file, not only in the names compared above.
        EXPECT_EQ(dir.run("xmllint --noout out.gpx", "xmllint"), 0) << dir.read("xmllint.log");
    }
}

// The opposite direction: tesk converts from UTF-8 when writing, and the other program converts
// back when reading. Had tesk written UTF-8 bytes into the file, each accented letter would come
// back as two wrong ones.
TEST(CharsetGpsbabelTest, GpsbabelReadsTesksOziAccents) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    peer::ScratchDir dir("charset_to_gpsbabel");
    dir.write("in.gpx", kAccentedGpx);
    ASSERT_EQ(dir.run(tesk_command("-i in.gpx -o tesk.wpt"), "tesk"), 0) << dir.read("tesk.log");
    ASSERT_EQ(dir.run("gpsbabel -i ozi -f tesk.wpt -o gpx -F back.gpx", "babel"), 0) << dir.read("babel.log");
    const std::string gpx = dir.read("back.gpx");
    EXPECT_NE(gpx.find("<name>Reykjavík</name>"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("Café Crème"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<name>Goûter</name>"), std::string::npos) << gpx;
}

}  // namespace
}  // namespace tesk
