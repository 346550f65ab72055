// The bitmaps that the screen-capture cases expect tesk to write (their
// expect/files/screen.bmp, compared byte for byte with what tesk wrote) must
// open in a standard image tool with the right size and pixels: ImageMagick
// converts each to PNG and gives back its grey levels, which are checked
// against the picture the simulator's display plays.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tesk {
namespace {

// The simulator's picture (tools/lowrance_sim/display.h) for pixel x of
// display-memory row y: 0 black, 2 grey, 3 white.
int display_pixel(int x, int y) {
    if (x < 8 && y < 8) return 0;
    static const int kLevels[3] = {0, 2, 3};
    return kLevels[(x / 4 + y / 2) % 3];
}

std::string run_output(const std::string& command) {
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

struct CaptureCase {
    const char* name;
    int row_pixels;  // pixels per display-memory row
    int width;       // of the screen (the picture before any turn)
    int rows;
    bool grey;       // grey pixels show grey (else white)
    bool turned;
};

TEST(LowrScreenBitmap, ExpectedCapturesOpenAsPngWithTheirPictures) {
    const CaptureCase cases[] = {
        {"lowrance_capture_grey_plane", 160, 160, 100, true, false},
        {"lowrance_capture_without_grey", 128, 120, 64, false, false},
        {"lowrance_capture_grey_plane_not_announced", 160, 160, 100, false, false},
        {"lowrance_capture_odd_width", 104, 101, 40, true, false},
        {"lowrance_capture_turned", 64, 64, 99, true, true},
        {"lowrance_capture_wide", 320, 320, 240, true, false},
    };
    const std::string png = "/tmp/tesk_lowr_capture_" + std::to_string(::getpid()) + ".png";
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bmp = std::string(TESK_TEST_DATA) + "/cli/cases/" + c.name + "/expect/files/screen.bmp";
        ASSERT_EQ(std::system(("convert '" + bmp + "' '" + png + "'").c_str()), 0);
        const int width = c.turned ? c.rows : c.width, height = c.turned ? c.width : c.rows;
        EXPECT_EQ(run_output("identify -format '%w %h' '" + png + "'"),
                  std::to_string(width) + " " + std::to_string(height));
        const std::string grey = run_output("convert '" + png + "' -depth 8 gray:-");
        ASSERT_EQ(grey.size(), static_cast<std::size_t>(width * height));
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // A turned picture shows memory row x as its column x, the
                // screen's last column at the top.
                const int mx = c.turned ? c.width - 1 - y : x, my = c.turned ? x : y;
                int v = mx < c.row_pixels ? display_pixel(mx, my) : 3;
                if (v == 2 && !c.grey) v = 3;
                const int level = v == 0 ? 0 : v == 2 ? 181 : 255;
                const int got = static_cast<unsigned char>(grey[static_cast<std::size_t>(y * width + x)]);
                if (got != level && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << " not " << level;
            }
        EXPECT_EQ(wrong, 0);
    }
    std::remove(png.c_str());
}

}  // namespace
}  // namespace tesk
