// A screen capture from the simulator, opened by ImageMagick: the bitmap
// tesk writes is one a standard image tool reads, with the right size and
// every pixel of the simulator's test pattern where it belongs.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "formats/gpsbabel_peer.h"
#include "support/simulator.h"

namespace tesk {
namespace {

bool imagemagick_available() { return std::system("command -v identify >/dev/null 2>&1 && command -v convert >/dev/null 2>&1") == 0; }

// The simulator's display pattern (tools/garmin_sim/reports.cpp): receiver
// value v at column x of line y; the picture shows it as grey level
// 255, 181, 99 or 0 for v = 0 to 3.
int expected_grey(int x, int y) {
    static constexpr int kGrey[4] = {255, 181, 99, 0};
    return kGrey[(x + x / 4 + y / 5) % 4];
}

void check_capture(int width, int height) {
    peer::ScratchDir dir("garmin_screen_" + std::to_string(width));
    test::Simulator sim("garmin_sim", {"--product", "72", "--version", "200", "--display",
                                        std::to_string(width) + "," + std::to_string(height)},
                         dir.file(""));
    ASSERT_FALSE(sim.device().empty());
    ASSERT_EQ(dir.run("TESK_COM1=" + sim.device() + " " + peer::tesk_command("-o screen.bmp"), "tesk"), 0)
        << dir.read("tesk.log");
    ASSERT_EQ(dir.run("identify -format '%m %w %h %z' screen.bmp", "identify"), 0) << dir.read("identify.log");
    EXPECT_EQ(dir.read("identify.log"), "BMP3 " + std::to_string(width) + " " + std::to_string(height) + " 4");
    // To PNG, and the PNG's pixels as plain grey levels.
    ASSERT_EQ(dir.run("convert screen.bmp screen.png && convert screen.png -colorspace Gray -depth 8 screen.pgm",
                      "convert"),
              0)
        << dir.read("convert.log");
    // Binary PGM: "P5\n<w> <h>\n255\n" and one byte a pixel, top line first.
    const std::string pgm = dir.read("screen.pgm");
    std::istringstream head(pgm);
    std::string magic;
    int w = 0, h = 0, max = 0;
    head >> magic >> w >> h >> max;
    ASSERT_EQ(magic, "P5");
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    const std::size_t start = static_cast<std::size_t>(head.tellg()) + 1;
    ASSERT_EQ(pgm.size(), start + static_cast<std::size_t>(width * height));
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int grey = static_cast<unsigned char>(pgm[start + static_cast<std::size_t>(y * width + x)]);
            if (grey != expected_grey(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << grey << " instead of " << expected_grey(x, y);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(sim.stop(), 0);
}

TEST(GarminScreenImageMagick, CaptureOpensWithEveryPixelInPlace) {
    if (!imagemagick_available()) GTEST_SKIP() << "ImageMagick is not installed";
    check_capture(160, 100);
}

TEST(GarminScreenImageMagick, LargerDisplaysKeepTheirSize) {
    if (!imagemagick_available()) GTEST_SKIP() << "ImageMagick is not installed";
    check_capture(320, 240);
}

}  // namespace
}  // namespace tesk
