#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "base/run_state.h"
#include "base/settings.h"
#include "store/record.h"
#include "support/test_session.h"
#include "support/test_state.h"

namespace tesk {
namespace {

using T = InputType;

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_for_test();
        dir_ = std::filesystem::temp_directory_path() / ("tesk_dispatch_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        reset_run_for_test();  // closes an input left open
        std::filesystem::remove_all(dir_);
    }

    std::string file(const std::string& name, const std::string& content) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(DispatchTest, ContentDecidesWhenTheExtensionDoesNot) {
    struct Case {
        const char* first_lines;
        InputType type;
    };
    const Case cases[] = {
        {"OziExplorer Event File Version 3.0\r\n", T::ozi_events},
        {"\r\n\r\nOziExplorer Track Point File Version 2.1\r\n", T::ozi_track},  // empty lines are skipped
        {"OziExplorer Route File Version 1.0\r\n", T::ozi_routes},
        {"OziExplorer Waypoint File Version 1.1\r\n", T::ozi_waypoints},
        {"WPT,Camp;5;1,47.6,-122.3,x\r\n", T::fugawi},  // four commas, a capital letter, a position: Fugawi
        // Four commas without a Fugawi position: a comma-separated header,
        // taken as native text by its first letter (an N line holds no record).
        {"No,Latitude,Longitude,Date,Time\r\n", T::text},
        {"WPT,47.6,-122.3,0,x\r\n", T::text},
        {"-47.6,-122.3,0,0,x\r\n", T::fugawi},
        {"wpt,47.6,-122.3,0,x\r\n", T::unknown},
        {"W  HOME            N47 36.2540 W122 19.8930\r\n", T::text},
        {"# a comment line\r\n", T::text},
        {"12 something\r\n", T::text},
        {"Xylophone\r\n", T::unknown},
        {"\r\n\n", T::unknown},  // nothing but empty lines
        // NMEA logs: a sentence first, after comment lines, or after a line
        // that no native text line begins with (binary, a cut sentence).
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", T::nmea},
        {"# gpsd test log\r\n#\r\n$GNRMC,1,A*00\r\n", T::nmea},
        {"$PMTK010,001*2E\r\n", T::nmea},
        {"\x85\x62\x01\r\n,1.7,-30.40,M*7D\r\n$GPGSA,A,3*00\r\n", T::nmea},
        // A native file stays native: comments, then a native line, even with
        // a sentence later on.
        {"# notes\r\nW  HOME\r\n$GPGGA,1*00\r\n", T::text},
        {"$gpgga,1\r\n", T::unknown},
    };
    for (const auto& c : cases) {
        const std::string path = file("input.dat", c.first_lines);
        EXPECT_EQ(detect_by_content(path), c.type) << c.first_lines;
        ASSERT_NE(run.input_file, nullptr);
        EXPECT_EQ(std::ftell(run.input_file), 0) << "the file is rewound for its reader";
    }
    // A NUL byte first is no line type.
    const std::string path = file("nul.dat", std::string("\0W  HOME\r\n", 9));
    EXPECT_EQ(detect_by_content(path), InputType::unknown);
    EXPECT_EQ(detect_by_content((dir_ / "missing.dat").string()), InputType::cannot_open);
    EXPECT_EQ(run.inputs_recognized, 0) << "content detection alone counts only the almanac";
}

TEST_F(DispatchTest, InputTypesByNameAndCounting) {
    struct Case {
        std::string name;
        InputType type;
        long counted;
    };
    file("notes.txt", "W  HOME\r\n");
    file("odd.txt", "Xylophone\r\n");
    file("alm.txt", "**** Week 100 almanac\r\n");
    const Case cases[] = {
        {"route.clg", T::clg, 1},  {"a.FWP", T::fugawi, 1},    {"log.gpl", T::gpl, 1},   {"e.evt", T::ozi_events, 1},  {"t.plt", T::ozi_track, 1},
        {"r.rte", T::ozi_routes, 1},     {"w.wpt", T::ozi_waypoints, 1},    {"m.sa3", T::street_atlas_3, 1},     {"m.Sa4", T::street_atlas_4, 1},   {"m.sa5", T::street_atlas_5, 1},
        {"m.sa6", T::street_atlas_6, 1},      {"t.trk", T::trk, 1},    {"c.csv", T::csv, 1},    {"G45W", T::garmin, 1},    {"g45p5", T::garmin, 1},
        {"G45Q", T::unknown_receiver_word, 0},      {"LWRS1,2", T::lowrance, 1},  {"LWRX", T::unknown_receiver_word, 0},
        {"drive.NMEA", T::nmea, 1},   {"drive.log", T::nmea, 1},   {"nmea", T::nmea_receiver, 1},
        // .TXT is recognised by content, not by its extension.
        {(dir_ / "notes.txt").string(), T::text, 1},
        {(dir_ / "odd.txt").string(), T::unknown, 0},
        {(dir_ / "alm.txt").string(), T::almanac, 1},
        {(dir_ / "gone.txt").string(), T::cannot_open, 0},
    };
    for (const auto& c : cases) {
        run.inputs_recognized = 0;
        EXPECT_EQ(detect_input_type(c.name), c.type) << c.name;
        EXPECT_EQ(run.inputs_recognized, c.counted) << c.name;
    }
}

// Every format the program reads has a fuzz target, and every target reads a
// format: the list of targets in fuzz/CMakeLists.txt against the table.
TEST(FormatTable, EveryReaderHasAFuzzTarget) {
    std::ifstream in(std::string(TESK_TEST_DATA) + "/../fuzz/CMakeLists.txt");
    ASSERT_TRUE(in) << "fuzz/CMakeLists.txt not found";
    std::set<std::string> targets;
    for (std::string line; std::getline(in, line);) {
        const std::string key = "set(TESK_FUZZ_FORMATS";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::istringstream words(line.substr(key.size(), line.find(')') - key.size()));
        for (std::string word; words >> word;) targets.insert("." + word);
    }
    ASSERT_FALSE(targets.empty()) << "no TESK_FUZZ_FORMATS list";
    // Every readable format has a fuzz target, and only those.
    std::set<std::string> readable;
    for (const FormatRow* row = format_rows_begin(); row != format_rows_end(); ++row)
        if (row->read != nullptr) readable.insert(row->extension);
    EXPECT_EQ(targets, readable);
}

// The facts a row carries agree with each other.
TEST(FormatTable, RowsAreConsistent) {
    for (const FormatRow* row = format_rows_begin(); row != format_rows_end(); ++row) {
        EXPECT_EQ(find_format_by_extension(row->extension), row) << row->extension << " is unique";
        EXPECT_EQ(row->read != nullptr, row->input_type != InputType::unknown) << row->extension;
        if (row->read) {
            // Extensions of one format (.NMEA, .LOG) share its type and reader.
            const FormatRow* by_type = find_format_by_input_type(row->input_type);
            ASSERT_NE(by_type, nullptr) << row->extension;
            EXPECT_EQ(by_type->read, row->read) << row->extension;
            EXPECT_EQ(by_type->write, row->write) << row->extension;
        }
        if (row->content_signature) {
            EXPECT_TRUE(row->read) << row->extension;
        }
    }
}

TEST_F(DispatchTest, OpenInputTakesTheFileTimeAsTheDefaultDate) {
    run.input_path = file("dated.wpt", "x");
    // 2003-06-14 09:02:11 UTC: DOS file times keep even seconds only.
    utimbuf times{1055581331, 1055581331};
    ASSERT_EQ(::utime(run.input_path.c_str(), &times), 0);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    open_input(current);
    EXPECT_NE(run.input_file, nullptr);
    EXPECT_EQ(current.date_text, "Sat Jun 14 09:02:10 2003");

    run.input_path = (dir_ / "missing.wpt").string();
    EXPECT_EXIT(open_input(current), ::testing::ExitedWithCode(8), "Can't open file '.*missing.wpt'");
}

TEST_F(DispatchTest, OutputKinds) {
    OutputRequest output_request;
    settings.console_text_output = 1;
    run.output_list = {"out.TXT", "shot.bmp", "noext", "G45C7", "LWRS12", "lwr3"};
    classify_output(output_request, 1);
    ASSERT_NE(output_request.file_format, nullptr);
    EXPECT_STREQ(output_request.file_format->extension, ".TXT");
    EXPECT_EQ(settings.console_text_output, 0) << "a .TXT output takes over from the console text";
    EXPECT_EQ(run.current_output_name, "out.TXT");

    output_request = OutputRequest{};
    classify_output(output_request, 2);
    EXPECT_TRUE(output_request.screen_capture);
    EXPECT_EQ(run.inputs_recognized, 1) << "a screen capture needs no input";

    output_request = OutputRequest{};
    testing::internal::CaptureStdout();
    classify_output(output_request, 3);  // message 21 is a warning only
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid output file name: noext, file skipped\n");
    EXPECT_EQ(output_request.file_format, nullptr);

    output_request = OutputRequest{};
    classify_output(output_request, 4);
    EXPECT_TRUE(output_request.garmin_upload);
    EXPECT_EQ(output_request.contrast_level, 7);
    classify_output(output_request, 5);
    EXPECT_TRUE(output_request.lowrance_upload);
    EXPECT_EQ(output_request.waypoint_slot_offset, 12);
    classify_output(output_request, 6);
    EXPECT_EQ(output_request.plot_trail_number, 3);
}

}  // namespace
}  // namespace tesk
