// Running the built tesk and GPSBabel side by side in a scratch directory, for
// the tests that check tesk's files against an independent program.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/scratch_dir.h"

#ifndef TESK_BINARY
#error "TESK_BINARY must name the built tesk program"
#endif

namespace tesk::peer {

inline bool gpsbabel_available() { return std::system("command -v gpsbabel >/dev/null 2>&1") == 0; }

// A fresh directory for one test, removed afterwards, in which programs run.
class ScratchDir : public tesk::ScratchDir {
public:
    explicit ScratchDir(const std::string& name) : tesk::ScratchDir("peer_" + name) {}

    // Runs a shell command in this directory; its output goes to NAME.log.
    int run(const std::string& command, const std::string& log) const {
        const std::string line = "cd '" + path().string() + "' && " + command + " >'" + log + ".log' 2>&1";
        const int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

inline std::string tesk_command(const std::string& arguments) { return std::string("'") + TESK_BINARY + "' " + arguments; }

struct GpxPoint {
    double latitude;
    double longitude;
    std::string time;
};

// The track points of a GPX file as GPSBabel writes it: each <trkpt> with its
// lat and lon attributes and the <time> inside it.
inline std::vector<GpxPoint> gpx_track_points(const std::string& gpx) {
    auto attribute = [](const std::string& element, const std::string& name) {
        const std::size_t at = element.find(" " + name + "=\"");
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + name.size() + 3;
        return element.substr(from, element.find('"', from) - from);
    };
    std::vector<GpxPoint> points;
    for (std::size_t at = gpx.find("<trkpt "); at != std::string::npos; at = gpx.find("<trkpt ", at + 1)) {
        const std::size_t end = gpx.find("</trkpt>", at);
        const std::string element = gpx.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const std::string head = element.substr(0, element.find('>'));
        std::string time;
        if (const std::size_t t = element.find("<time>"); t != std::string::npos)
            time = element.substr(t + 6, element.find("</time>", t) - t - 6);
        auto number = [](const std::string& text) {
            return text.empty() ? std::nan("") : std::strtod(text.c_str(), nullptr);
        };
        points.push_back({number(attribute(head, "lat")), number(attribute(head, "lon")), time});
    }
    return points;
}

// One point of a GPX text: its element, position and the child texts tesk
// and GPSBabel write.
struct GpxRecord {
    std::string tag;  // wpt, rtept or trkpt
    double latitude = std::nan(""), longitude = std::nan("");
    std::string name, time, ele, sym;
    int segment = 0;  // number of the trkseg it stands in (1-based), 0 outside
};

inline std::string child_text(const std::string& element, const std::string& tag) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const std::size_t at = element.find(open);
    if (at == std::string::npos) return {};
    const std::size_t from = at + open.size();
    return element.substr(from, element.find(close, from) - from);
}

inline double attribute(const std::string& head, const std::string& name) {
    const std::size_t at = head.find(" " + name + "=\"");
    return at == std::string::npos ? std::nan("") : std::strtod(head.c_str() + at + name.size() + 3, nullptr);
}

// The points of a GPX text in file order (both programs write one element
// per point with its children inside, and no nested points).
inline std::vector<GpxRecord> gpx_points(const std::string& gpx) {
    std::vector<GpxRecord> points;
    int segment = 0;
    for (std::size_t at = gpx.find('<'); at != std::string::npos; at = gpx.find('<', at + 1)) {
        if (gpx.compare(at, 8, "<trkseg>") == 0) {
            ++segment;
            continue;
        }
        for (const char* tag : {"wpt", "rtept", "trkpt"}) {
            const std::string open = std::string("<") + tag + " ";
            if (gpx.compare(at, open.size(), open) != 0) continue;
            const std::string close = std::string("</") + tag + ">";
            const std::size_t end = gpx.find(close, at);
            const std::string element = gpx.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const std::string head = element.substr(0, element.find('>'));
            GpxRecord p;
            p.tag = tag;
            p.latitude = attribute(head, "lat");
            p.longitude = attribute(head, "lon");
            p.name = child_text(element, "name");
            p.time = child_text(element, "time");
            p.ele = child_text(element, "ele");
            p.sym = child_text(element, "sym");
            p.segment = p.tag == "trkpt" ? segment : 0;
            points.push_back(p);
        }
    }
    return points;
}

// GPSBabel writes fractions of a second where tesk writes whole seconds.
inline std::string whole_seconds(std::string time) {
    const std::size_t dot = time.find('.');
    if (dot != std::string::npos) time.erase(dot, time.find('Z', dot) - dot);
    return time;
}

inline void expect_same_points(const std::vector<GpxRecord>& expected, const std::vector<GpxRecord>& actual,
                        bool compare_symbols) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const GpxRecord& e = expected[i];
        const GpxRecord& a = actual[i];
        SCOPED_TRACE(e.tag + " " + e.name + " #" + std::to_string(i + 1));
        EXPECT_EQ(a.tag, e.tag);
        EXPECT_EQ(a.name, e.name);
        EXPECT_NEAR(a.latitude, e.latitude, 1e-6);
        EXPECT_NEAR(a.longitude, e.longitude, 1e-6);
        EXPECT_EQ(whole_seconds(a.time), whole_seconds(e.time));
        EXPECT_EQ(a.ele.empty(), e.ele.empty());
        if (!a.ele.empty() && !e.ele.empty()) {
            EXPECT_NEAR(std::strtod(a.ele.c_str(), nullptr), std::strtod(e.ele.c_str(), nullptr), 0.1);
        }
        if (compare_symbols) {
            EXPECT_EQ(a.sym, e.sym);
        }
        EXPECT_EQ(a.segment, e.segment);
    }
}

}  // namespace tesk::peer
