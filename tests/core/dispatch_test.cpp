/*
 * Checks how file names and first lines are turned into type codes, how an input is opened, and
 * how output names fill an output request. The functions under test answer partly by return value
 * and partly through globals: run, settings, current and output_request. Each test therefore
 * starts from reset globals, writes small files into a scratch directory, calls one function and
 * reads both kinds of result. Where several calls share a test, the state that would carry over is
 * reset between them if a later check depends on it.
 */
#include "core/dispatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "core/run_state.h"
#include "core/settings.h"
#include "store/record.h"
#include "support/test_state.h"

namespace tesk {
namespace {

class DispatchTest : public ::testing::Test {
protected:
    // The globals outlive a single test, so they are reset before anything else. The process id in
    // the directory name keeps test processes running at the same time out of each other's files.
    void SetUp() override {
        reset_run_for_test();
        dir_ = std::filesystem::temp_directory_path() / ("tesk_dispatch_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        reset_run_for_test();  // closes an input left open
        std::filesystem::remove_all(dir_);
    }

    // Binary mode keeps the \r\n of the test strings as written. The temporary stream is destroyed
    // at the end of its statement, so the content is flushed before the path is returned. A second
    // call with the same name replaces the file.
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
        int code;
    };
    const Case cases[] = {
        {"OziExplorer Event File Version 3.0\r\n", 12},
        {"\r\n\r\nOziExplorer Track Point File Version 2.1\r\n", 16},  // empty lines are skipped
        {"OziExplorer Route File Version 1.0\r\n", 18},
        {"OziExplorer Waypoint File Version 1.1\r\n", 17},
        {"WPT,Camp;5;1,47.6,-122.3,x\r\n", 10},  // four commas, a capital letter, a position: Fugawi
        // Four commas without a Fugawi position: a comma-separated header,
        // taken as native text by its first letter (an N line holds no record).
        {"No,Latitude,Longitude,Date,Time\r\n", 1},
        {"WPT,47.6,-122.3,0,x\r\n", 1},
        {"-47.6,-122.3,0,0,x\r\n", 10},
        {"wpt,47.6,-122.3,0,x\r\n", 0},
        {"W  HOME            N47 36.2540 W122 19.8930\r\n", 1},
        {"# a comment line\r\n", 1},
        {"12 something\r\n", 1},
        {"Xylophone\r\n", 0},
        {"\r\n\n", 0},  // nothing but empty lines
    };
    for (const auto& c : cases) {
        const std::string path = file("input.dat", c.first_lines);
        EXPECT_EQ(detect_by_content(path), c.code) << c.first_lines;
        // An assertion, not an expectation, because the next line hands the pointer to ftell.
        ASSERT_NE(run.input_file, nullptr);
        EXPECT_EQ(std::ftell(run.input_file), 0) << "the file is rewound for its reader";
    }
    // A NUL byte first is no line type.
    const std::string path = file("nul.dat", std::string("\0W  HOME\r\n", 9));
    // The string above is built with an explicit length because a plain literal would end at its
    // leading NUL and leave an empty file.
    EXPECT_EQ(detect_by_content(path), 0);
    // A file that can't be opened gives -2, distinct from the 0 of a file that opens but isn't
    // recognised.
    EXPECT_EQ(detect_by_content((dir_ / "missing.dat").string()), -2);
    EXPECT_EQ(run.inputs_recognized, 0) << "content detection alone counts only the almanac";
}

TEST_F(DispatchTest, InputTypesByNameAndCounting) {
    // The names are std::string because the .txt cases are built from the scratch directory at run
    // time.
    struct Case {
        std::string name;
        int code;
        long counted;
    };
    file("notes.txt", "W  HOME\r\n");
    file("odd.txt", "Xylophone\r\n");
    file("alm.txt", "**** Week 100 almanac\r\n");
    // The test creates none of the bare names, so their codes come from the name alone, in either
    // letter case. A recognised input counts once; the results 99, 0 and -2 leave the counter at
    // zero.
    const Case cases[] = {
        {"route.clg", 5, 1},  {"a.FWP", 10, 1},    {"log.gpl", 8, 1},   {"e.evt", 12, 1},  {"t.plt", 16, 1},
        {"r.rte", 18, 1},     {"w.wpt", 17, 1},    {"m.sa3", 3, 1},     {"m.Sa4", 6, 1},   {"m.sa5", 7, 1},
        {"m.sa6", 9, 1},      {"t.trk", 11, 1},    {"c.csv", 14, 1},    {"G45W", 2, 1},    {"g45p5", 2, 1},
        {"G45Q", 99, 0},      {"LWRS1,2", 15, 1},  {"LWRX", 99, 0},
        // .TXT is recognised by content, not by its extension.
        {(dir_ / "notes.txt").string(), 1, 1},
        {(dir_ / "odd.txt").string(), 0, 0},
        {(dir_ / "alm.txt").string(), 4, 1},
        {(dir_ / "gone.txt").string(), -2, 0},
    };
    for (const auto& c : cases) {
        // Detection adds to a running count, so without this the second case would already see 2.
        run.inputs_recognized = 0;
        EXPECT_EQ(detect_input_type(c.name), c.code) << c.name;
        EXPECT_EQ(run.inputs_recognized, c.counted) << c.name;
    }
}

TEST_F(DispatchTest, OpenInputTakesTheFileTimeAsTheDefaultDate) {
    run.input_path = file("dated.wpt", "x");
    // 2003-06-14 09:02:11 UTC: DOS file times keep even seconds only.
    utimbuf times{1055581331, 1055581331};
    ASSERT_EQ(::utime(run.input_path.c_str(), &times), 0);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    open_input("r");
    EXPECT_NE(run.input_file, nullptr);
    // The odd second 11 is rounded down to 10. The text is in local time, which is why TZ is set
    // to UTC before the file is opened.
    EXPECT_EQ(current.date_text, "Sat Jun 14 09:02:10 2003");

    run.input_path = (dir_ / "missing.wpt").string();
    // The call ends the process, so gtest runs it in a child and matches the pattern against the
    // child's stderr.
    EXPECT_EXIT(open_input("rb"), ::testing::ExitedWithCode(8), "Can't open file '.*missing.wpt'");
}

TEST_F(DispatchTest, OutputKinds) {
    // Starts nonzero so that the check below can see it being cleared.
    settings.console_text_output = 1;
    // classify_output takes a position in this list counted from 1, so classify_output(4) looks at
    // "G45C7".
    run.output_list = {"out.TXT", "shot.bmp", "noext", "G45C7", "LWRS12", "lwr3"};
    classify_output(1);
    ASSERT_NE(output_request.file_format, nullptr);
    EXPECT_STREQ(output_request.file_format->extension, ".TXT");
    EXPECT_EQ(settings.console_text_output, 0) << "a .TXT output takes over from the console text";
    EXPECT_EQ(run.current_output_name, "out.TXT");

    // A fresh request keeps one output's result from showing up in the next; the .TXT format left
    // over from output 1 would break the null check for output 3.
    output_request = OutputRequest{};
    classify_output(2);
    EXPECT_TRUE(output_request.screen_capture);
    EXPECT_EQ(run.inputs_recognized, 1) << "a screen capture needs no input";

    output_request = OutputRequest{};
    testing::internal::CaptureStdout();
    classify_output(3);  // message 21 is a warning only
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid output file name: noext, file skipped\n");
    EXPECT_EQ(output_request.file_format, nullptr);
    EXPECT_TRUE(run.errors_fatal);

    output_request = OutputRequest{};
    classify_output(4);
    EXPECT_TRUE(output_request.garmin_upload);
    // The digits after the letters are the value: "G45C7" gives 7, "LWRS12" gives 12 and "lwr3"
    // gives 3.
    EXPECT_EQ(output_request.contrast_level, 7);
    classify_output(5);
    EXPECT_TRUE(output_request.lowrance_upload);
    EXPECT_EQ(output_request.waypoint_slot_offset, 12);
    classify_output(6);
    EXPECT_EQ(output_request.plot_trail_number, 3);
}

}  // namespace
}  // namespace tesk
