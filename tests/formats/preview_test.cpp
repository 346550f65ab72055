// The .SVG and .HTML previews as other programs see them: xmllint reads both
// as XML, headless Chromium draws the tracks in their colours where they lie
// and shows a hostile waypoint name as text, and a long jittery track still
// gives a small drawing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "formats/gpsbabel_peer.h"

namespace tesk {
namespace {

bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

std::string fixture() {
    std::ifstream in(std::string(TESK_TEST_DATA) + "/cli/cases/preview_svg_and_html/in/trip.gpx", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the fixture's previews into dir.
void write_previews(const peer::ScratchDir& dir) {
    dir.write("trip.gpx", fixture());
    ASSERT_EQ(dir.run(peer::tesk_command("-i trip.gpx -o trip.svg -o trip.html"), "tesk"), 0) << dir.read("tesk.log");
}

std::string chromium(const std::string& arguments) {
    return std::string("timeout 90 chromium --headless --disable-gpu --no-first-run --disable-background-networking "
                       "--disable-component-update --disable-sync --user-data-dir=\"$(mktemp -d)\" ") +
           (::geteuid() == 0 ? "--no-sandbox " : "") + arguments;
}

// A screenshot as ImageMagick's binary PPM: "P6\n<w> <h>\n255\n", three bytes a pixel.
struct Picture {
    int width = 0, height = 0;
    std::string pixels;

    bool read(const std::string& ppm) {
        std::istringstream head(ppm);
        std::string magic;
        int max = 0;
        head >> magic >> width >> height >> max;
        if (magic != "P6" || max != 255) return false;
        const std::size_t start = static_cast<std::size_t>(head.tellg()) + 1;
        pixels = ppm.substr(start);
        return pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    }
    // Within a small distance of the colour "#RRGGBB" (lines are smoothed at their edges).
    bool is(int x, int y, const std::string& colour) const {
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        int distance = 0;
        for (int c = 0; c < 3; ++c) {
            const int want = std::stoi(colour.substr(1 + 2 * static_cast<std::size_t>(c), 2), nullptr, 16);
            distance += std::abs(static_cast<unsigned char>(pixels[at + static_cast<std::size_t>(c)]) - want);
        }
        return distance <= 24;
    }
};

// Where the pixels of one colour lie in a rectangle of the picture.
struct Extent {
    long count = 0;
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

Extent find_colour(const Picture& p, const std::string& colour, int x0, int y0, int x1, int y1) {
    Extent e;
    for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x) {
            if (!p.is(x, y, colour)) continue;
            ++e.count;
            e.left = std::min(e.left, x), e.right = std::max(e.right, x);
            e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
        }
    return e;
}

double attribute_of(const std::string& text, const std::string& element_id, const std::string& name) {
    const std::size_t at = text.find("id=\"" + element_id + "\"");
    if (at == std::string::npos) return std::nan("");
    const std::size_t end = text.find('>', at);
    return peer::attribute(text.substr(at, end - at), name);
}

Picture screenshot(const peer::ScratchDir& dir, const std::string& file, int width, int height) {
    Picture picture;
    const std::string png = file + ".png";
    EXPECT_EQ(dir.run(chromium("--screenshot=" + dir.file(png) + " --window-size=" + std::to_string(width) + "," +
                               std::to_string(height) + " " + file),
                      "chromium"),
              0)
        << dir.read("chromium.log");
    EXPECT_EQ(dir.run("convert " + png + " -depth 8 " + file + ".ppm", "convert"), 0) << dir.read("convert.log");
    EXPECT_TRUE(picture.read(dir.read(file + ".ppm")));
    return picture;
}

TEST(Preview, SvgAndHtmlAreWellFormedXml) {
    if (!have("xmllint")) GTEST_SKIP() << "xmllint is not installed";
    peer::ScratchDir dir("preview_xml");
    write_previews(dir);
    EXPECT_EQ(dir.run("xmllint --noout trip.svg", "svg"), 0) << dir.read("svg.log");
    EXPECT_EQ(dir.run("xmllint --noout trip.html", "xhtml"), 0) << dir.read("xhtml.log");
    // The HTML parser knows no SVG elements and says so; anything else it
    // finds is a fault of the page.
    EXPECT_EQ(dir.run("xmllint --noout --html trip.html", "html"), 0);
    std::istringstream lines(dir.read("html.log"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("parser error") == std::string::npos) continue;
        EXPECT_NE(line.find("invalid"), std::string::npos) << line;
    }
}

TEST(Preview, ChromiumDrawsTracksWhereTheyLie) {
    if (!have("chromium")) GTEST_SKIP() << "chromium is not installed";
    if (!have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    peer::ScratchDir dir("preview_svg_picture");
    write_previews(dir);
    const std::string svg = dir.read("trip.svg");
    const double fx = attribute_of(svg, "map-frame", "x"), fy = attribute_of(svg, "map-frame", "y");
    const double fw = attribute_of(svg, "map-frame", "width"), fh = attribute_of(svg, "map-frame", "height");
    ASSERT_FALSE(std::isnan(fx + fy + fw + fh));
    const Picture p = screenshot(dir, "trip.svg", 1000, 1000);
    ASSERT_GT(p.width, 0);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const int x1 = static_cast<int>(fx + fw), y1 = static_cast<int>(fy + fh);
    // The fixture: track 1 runs west to east along the south edge, track 2
    // along the north edge, the route climbs from south-west to north-east
    // between them. Routes take the first colour, the tracks the next.
    const Extent route = find_colour(p, "#0072B2", x0, y0, x1, y1);
    const Extent south = find_colour(p, "#D55E00", x0, y0, x1, y1);
    const Extent north = find_colour(p, "#009E73", x0, y0, x1, y1);
    ASSERT_GT(south.count, 100);
    ASSERT_GT(north.count, 100);
    ASSERT_GT(route.count, 50);
    EXPECT_GT(south.top, y0 + 0.8 * fh);
    EXPECT_LT(north.bottom, y0 + 0.2 * fh);
    for (const Extent* track : {&south, &north}) {
        EXPECT_LT(track->left, x0 + 0.15 * fw);
        EXPECT_GT(track->right, x0 + 0.85 * fw);
    }
    // The route's south-west end lies lower and further west than its other end.
    EXPECT_GT(route.left, south.left);
    EXPECT_LT(route.right, south.right);
    EXPECT_GT(route.top, north.bottom);
    EXPECT_LT(route.bottom, south.top);
    // The legend and the profile below the map show the track colours too.
    EXPECT_GT(find_colour(p, "#D55E00", 0, y1 + 1, p.width, p.height).count, 20);
    EXPECT_GT(find_colour(p, "#009E73", 0, y1 + 1, p.width, p.height).count, 20);
}

TEST(Preview, ChromiumShowsThePageWithItsTablesAndNoScript) {
    if (!have("chromium")) GTEST_SKIP() << "chromium is not installed";
    if (!have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    peer::ScratchDir dir("preview_html_page");
    write_previews(dir);
    const Picture p = screenshot(dir, "trip.html", 1100, 1600);
    ASSERT_GT(p.width, 0);
    for (const char* colour : {"#0072B2", "#D55E00", "#009E73"})
        EXPECT_GT(find_colour(p, colour, 0, 0, p.width, p.height).count, 100) << colour;
    // The document as the browser built it: the tables are there, and the
    // waypoint named with a script element is a text, no element.
    ASSERT_EQ(dir.run(chromium("--dump-dom trip.html") + " 2>/dev/null >dom.html; true", "dom"), 0);
    const std::string dom = dir.read("dom.html");
    EXPECT_NE(dom.find("<table id=\"waypoints\">"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<td>HUT</td>"), std::string::npos);
    EXPECT_NE(dom.find("<table id=\"lines\">"), std::string::npos);
    EXPECT_NE(dom.find("&lt;script&gt;alert(1"), std::string::npos);
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_EQ(dom.find("<SCRIPT"), std::string::npos);
}

// A track that wanders back and forth over a small area crosses a pixel with
// nearly every point, so neither the pixel grid nor the simplification drops
// much: the drawing's point budget must keep it small.
TEST(Preview, JitteryLongTrackGivesASmallDrawing) {
    peer::ScratchDir dir("preview_size");
    std::string text = "M DMM\r\nN  New Track Start\r\n";
    std::mt19937 random(29);
    std::uniform_real_distribution<double> step(-0.0008, 0.0008);
    double lat = 47.02, lon = 8.02;
    char line[96];
    for (int i = 0; i < 300000; ++i) {
        lat = std::clamp(lat + step(random), 47.0, 47.04);
        lon = std::clamp(lon + step(random), 8.0, 8.04);
        std::snprintf(line, sizeof line, "T  N47 %07.4f E008 %07.4f Sat Jun 14 09:02:10 2003\r\n", (lat - 47) * 60,
                      (lon - 8) * 60);
        text += line;
    }
    dir.write("walk.txt", text);
    ASSERT_EQ(dir.run(peer::tesk_command("-f 0 -i walk.txt -o walk.svg"), "tesk"), 0) << dir.read("tesk.log");
    const std::string svg = dir.read("walk.svg");
    EXPECT_LT(svg.size(), 1000000u);
    const std::size_t path = svg.find("<path stroke=");
    ASSERT_NE(path, std::string::npos);
    // Still a drawing of the walk: thousands of its points, not a few.
    const std::string d = svg.substr(path, svg.find("\"><title>", path) - path);
    EXPECT_GT(std::count(d.begin(), d.end(), ' '), 20000);
    EXPECT_NE(svg.find("300000 points"), std::string::npos);
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// The x of every position of the first track's path in an SVG text.
std::vector<double> path_xs(const std::string& svg) {
    std::vector<double> xs;
    const std::size_t at = svg.find(" d=\"M", svg.find("<path stroke="));
    if (at == std::string::npos) return xs;
    std::istringstream numbers(svg.substr(at + 5, svg.find('"', at + 5) - at - 5));
    double x = 0, y = 0;
    while (numbers >> x >> y) xs.push_back(x);
    return xs;
}

// A track across the antimeridian is drawn as the short line it is, not
// round the world; one that keeps to one side is drawn as before.
TEST(Preview, TrackAcrossTheAntimeridianIsOnePiece) {
    peer::ScratchDir dir("preview_antimeridian");
    const struct {
        const char* name;
        double longitudes[3];
    } cases[] = {
        {"across", {179.96, -179.99, -179.95}},
        {"west side", {-179.96, -179.99, -179.95}},
        {"wide, away from it", {-60, 0, 60}},
    };
    for (const auto& c : cases) {
        std::string gpx = "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>";
        for (int i = 0; i < 3; ++i)
            gpx += "<trkpt lat=\"" + std::to_string(-17.0 - 0.01 * i) + "\" lon=\"" + std::to_string(c.longitudes[i]) +
                   "\"/>";
        gpx += "</trkseg></trk></gpx>\n";
        dir.write("t.gpx", gpx);
        ASSERT_EQ(dir.run(peer::tesk_command("-i t.gpx -o t.svg"), "tesk"), 0) << c.name << dir.read("tesk.log");
        const std::vector<double> xs = path_xs(dir.read("t.svg"));
        ASSERT_EQ(xs.size(), 3u) << c.name;
        // The first point lies west of the last, and the line, wider than
        // high, fills most of the map's width.
        EXPECT_LT(xs[0], xs[2]) << c.name;
        const auto [left, right] = std::minmax_element(xs.begin(), xs.end());
        EXPECT_GT(*right - *left, 800) << c.name;
    }
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// The profile shows a track as soon as some of its points have altitudes;
// without any there is no profile.
TEST(Preview, ProfileWhenSomePointsHaveAltitudes) {
    peer::ScratchDir dir("preview_profile");
    const struct {
        const char* name;
        const char* elevations[3];
        bool profile;
    } cases[] = {
        {"all", {"400", "450", "420"}, true},
        {"some", {"400", "", "420"}, true},
        {"none", {"", "", ""}, false},
    };
    for (const auto& c : cases) {
        std::string gpx = "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>";
        for (int i = 0; i < 3; ++i) {
            gpx += "<trkpt lat=\"47.0\" lon=\"" + std::to_string(8.0 + 0.01 * i) + "\">";
            if (*c.elevations[i]) gpx += std::string("<ele>") + c.elevations[i] + "</ele>";
            gpx += "</trkpt>";
        }
        gpx += "</trkseg></trk></gpx>\n";
        dir.write("t.gpx", gpx);
        ASSERT_EQ(dir.run(peer::tesk_command("-i t.gpx -o t.svg"), "tesk"), 0) << c.name << dir.read("tesk.log");
        const std::string svg = dir.read("t.svg");
        EXPECT_EQ(svg.find("<g id=\"profile\">") != std::string::npos, c.profile) << c.name;
        if (c.profile) {
            EXPECT_NE(svg.find("minimum 400 m, maximum "), std::string::npos) << c.name;
        }
    }
}

}  // namespace
}  // namespace tesk
