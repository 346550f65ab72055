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

}  // namespace tesk::peer
