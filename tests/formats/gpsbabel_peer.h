// Running the built tesk and GPSBabel side by side in a scratch directory, for
// the tests that check tesk's files against an independent program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef TESK_BINARY
#error "TESK_BINARY must name the built tesk program"
#endif

namespace tesk::peer {

inline bool gpsbabel_available() { return std::system("command -v gpsbabel >/dev/null 2>&1") == 0; }

// A fresh directory for one test, removed afterwards.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / ("tesk_peer_" + name + "_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs a shell command in this directory; its output goes to NAME.log.
    int run(const std::string& command, const std::string& log) const {
        const std::string line = "cd '" + path_.string() + "' && " + command + " >'" + log + ".log' 2>&1";
        const int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::filesystem::path path_;
};

inline std::string tesk_command(const std::string& arguments) { return std::string("'") + TESK_BINARY + "' " + arguments; }

struct GpxPoint {
    double latitude;
    double longitude;
    std::string time;
};

// The track points of a GPX file as GPSBabel writes it.
inline std::vector<GpxPoint> gpx_track_points(const std::string& gpx) {
    static const std::regex point(R"re(<trkpt lat="([-0-9.]+)" lon="([-0-9.]+)">\s*(?:<ele>[^<]*</ele>\s*)?<time>([^<]+)</time>)re");
    std::vector<GpxPoint> points;
    for (auto it = std::sregex_iterator(gpx.begin(), gpx.end(), point); it != std::sregex_iterator(); ++it)
        points.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
    return points;
}

}  // namespace tesk::peer
