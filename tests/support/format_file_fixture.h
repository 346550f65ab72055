// A fixture for the file format tests: a scratch directory, files written into
// it and read through the input dispatch, outputs written by a writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "base/run_state.h"
#include "geo/date_text.h"
#include "geo/datum.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/scratch_dir.h"
#include "support/test_state.h"
#include "support/test_session.h"

namespace tesk {

class FormatFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_for_test();
        ::setenv("TESK_NOW", "946728000", 1);  // 2000-01-01 12:00:00 UTC
        dir_.emplace(std::string("formats_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        reset_run_for_test();
        ::unsetenv("TESK_NOW");
        dir_.reset();
    }

    std::string path(const std::string& name) const { return dir_->file(name); }
    void write_file(const std::string& name, const std::string& bytes) const { dir_->write(name, bytes); }
    std::string read_file(const std::string& name) const { return dir_->read(name); }

    // Reads the file through the input dispatch, as "-i name" would.
    void read_input(const std::string& name) {
        run.input_list.push_back(path(name));
        dispatch_input(test_session(), run.input_list.size());
    }
    // Writes the store with writer, as the output dispatch would for name.
    void write_output(const std::string& name, void (*writer)(Session&)) {
        run.current_output_name = path(name);
        prepare_output(stores);
        writer(test_session());
    }
    // What writer writes into a file named name.
    std::string written(const std::string& name, void (*writer)(Session&)) {
        write_output(name, writer);
        return read_file(name);
    }

    // Pushes a walk of track points into the track temp file (-f 0): a new
    // segment every 10,000 points, one second apart from 2000-01-01 00:00:00,
    // every other point with an altitude (half its number in metres).
    static void push_walk_to_track_temp_file(int points) {
        stores.track_limit = 0;
        ASSERT_TRUE(open_track_temp_file(stores));
        for (int i = 0; i < points; ++i) {
            current.record_type = 'T';
            current.record_name = i % 10000 == 0 ? "N;0;;" : "T;0;;";
            current.latitude = 10 + i * 1e-5;
            current.longitude = -20 - i * 1e-5;
            set_hemispheres(current);
            current.date_text = date_text_of(1, 1, 2000, i / 3600 % 24, i / 60 % 60, i % 60);
            if (i % 2) set_altitude(current, i * 0.5);
            else clear_altitude(current);
            push_track(current, stores);
        }
    }

    // Sets the fields of the current record that a pushed point carries.
    static void set_point(const char* ident, const char* comment, double lat, double lon, const char* date) {
        current.record_name = std::string("W;0;") + ident + ";" + comment;
        current.latitude = lat;
        current.longitude = lon;
        current.lat_hemisphere = lat < 0 ? 'S' : 'N';
        current.lon_hemisphere = lon < 0 ? 'W' : 'E';
        current.date_text = date;
    }

    // Writes bytes, reads them as name and writes the store with writer to
    // the same kind of file: what the round trip gives back.
    std::string rewrite(const std::string& name, const std::string& bytes, void (*writer)(Session&)) {
        write_file(name, bytes);
        read_input(name);
        write_output("again_" + name, writer);
        return read_file("again_" + name);
    }

    // The standard error stream of f(), captured.
    template <typename F>
    static std::string stderr_of(F f) {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }

    // The lines of a text, without their CR LF.
    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    std::optional<ScratchDir> dir_;
};

}  // namespace tesk
