/*
 * Checks how command words and in-file option lines become settings, queued inputs and outputs,
 * and scanner results. Some tests drive the scanner or the word splitters directly; the others run
 * a whole command line and then look at the shared globals run, settings, stores and current. The
 * fixture resets the run before each test, but several scans within one test build on each other's
 * state. Cases that end the run are executed in a child process by EXPECT_EXIT, so their changes
 * do not reach the test itself.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/scratch_dir.h"
#include "support/test_session.h"
#include "support/test_state.h"

namespace tesk {
namespace {

class OptionsTest : public ::testing::Test {
protected:
    // The program name is set after the reset, so every test starts with the same one.
    void SetUp() override {
        reset_run_for_test();
        run.program_path = "tesk";
    }
};

TEST_F(OptionsTest, GarminInputWordsAreSplitIntoCommands) {
    struct Case {
        const char* argument;
        std::vector<std::string> queued;
    };
    // Each command letter becomes a word of its own with the G45 prefix, in upper case, and digits
    // stay with the letter before them: G45G12W gives G45G12 and G45W. A bare G45 queues nothing.
    const Case cases[] = {
        {"G45WRT", {"G45W", "G45R", "G45T"}},
        {"g45p5", {"G45P5"}},
        {"G45", {}},
        {"G45G12W", {"G45G12", "G45W"}},
        {"G45Z", {"G45Z"}},  // reported, still queued (the dispatch skips it)
    };
    for (const auto& c : cases) {
        // Emptied for each case, so the comparison sees only the words queued by this argument.
        run.input_list.clear();
        queue_garmin_commands(c.argument);
        EXPECT_EQ(run.input_list, c.queued) << c.argument;
    }
}

TEST_F(OptionsTest, LowranceInputWordsAreSplitIntoCommands) {
    testing::internal::CaptureStderr();
    // W and 2 are queued while Z is reported and left out, unlike the unknown Garmin letter above,
    // which is queued as well.
    queue_lowrance_commands("LWRW2Z");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "'-i lwrW2Z' is not a valid Lowrance input command.\n");
    EXPECT_EQ(run.input_list, (std::vector<std::string>{"LWRW", "LWR2"}));
    run.input_list.clear();
    // The comma and both numbers belong to the S command; the d after them starts the next word.
    queue_lowrance_commands("lwrs10,20d");
    EXPECT_EQ(run.input_list, (std::vector<std::string>{"LWRS10,20", "LWRD"}));
}

TEST_F(OptionsTest, ScannerGroupsAndTakesGluedAndSeparateArguments) {
    // The words cover two flags in one group, a glued argument, and separate ones. The word after
    // -o is its argument even though it begins with a dash.
    const std::vector<std::string> words = {"tesk", "-sa", "-ifile.txt", "-o", "-dash.txt", "-Q", "5", "--", "-x"};
    OptionScanner s;
    std::vector<std::pair<int, std::string>> seen;
    // The argument is recorded only for the three letters here that take one; for the flags an
    // empty string stands in, so the test does not depend on what option_argument holds then.
    for (int c; (c = scan_option(s, words, kCommandLineOptions, OptionSource::command_line)) != -1;)
        seen.emplace_back(c, c == 'i' || c == 'o' || c == 'Q' ? s.option_argument : "");
    const std::vector<std::pair<int, std::string>> expected = {
        {'s', ""}, {'a', ""}, {'i', "file.txt"}, {'o', "-dash.txt"}, {'Q', "5"}};
    EXPECT_EQ(seen, expected);
    // "--" is word 7, so the index ends at 8 and -x is never scanned.
    EXPECT_EQ(s.next_word, 8);  // stopped just past "--"
}

TEST_F(OptionsTest, InFileScanningIgnoresWhatItCannotUse) {
    // A refused letter does not end its group: after X gives '?', the s behind it is still
    // returned.
    const std::vector<std::string> words = {"!", "s", "-Xs", "-w"};
    OptionScanner s;
    std::vector<int> seen;
    for (int c; (c = scan_option(s, words, kInFileOptions, OptionSource::in_file)) != -1;) seen.push_back(c);
    // A word without '-' is read from its second character on, so a one-letter
    // word gives nothing; X is not an in-file option; -w lacks its argument.
    EXPECT_EQ(seen, (std::vector<int>{'?', '?', 's', '?'}));
}

TEST_F(OptionsTest, ScannerErrorsEndTheRunWithTheReport) {
    struct Case {
        std::vector<std::string> words;
        const char* report;
    };
    // The four ways to fail are a word without a dash, a missing argument, a bad letter at the end
    // of a group, and a dash on its own.
    const Case cases[] = {
        {{"tesk", "file.txt"},
         "tesk: 'file.txt' is not an option: inputs are given with -i (-i file.txt), outputs with -o\n"},
        {{"tesk", "-i"}, "tesk: option requires an argument -- i\ntesk -h [I|O|D] for help\n"},
        {{"tesk", "-sK:"}, "tesk: illegal option -- :\ntesk -h [I|O|D] for help\n"},
        {{"tesk", "-"}, "tesk: illegal option -- -\ntesk -h [I|O|D] for help\n"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT({ scan_command_line(current, stores, c.words); }, ::testing::ExitedWithCode(kUsageExitCode),
                    "") << c.report;
}

TEST_F(OptionsTest, OptionsSetTheirSettings) {
    // Glued and separate arguments are mixed on purpose. The x after -9 has to be that option's
    // argument, since a bare word would end the run.
    scan_command_line(current, stores,
                      {"tesk", "-q", "7", "-J3", "-M", "12", "-f", "500", "-3", "-6", "4800", "-zlog.txt", "-!",
                       "-0", "-1", "-7", "-8", "-9", "x", "-U", "-g", "-N", "-k", "-L", "-e", "-D", "-S"});
    EXPECT_EQ(current.sa_text_mask, 7);
    EXPECT_EQ(settings.text_omit_bits, 3);
    EXPECT_EQ(settings.map_magnitude, 12);
    EXPECT_EQ(stores.track_limit, 500);
    // The option digit counts from 1 and the index from 0, so -3 gives 2.
    EXPECT_EQ(settings.port_index, 2);
    EXPECT_EQ(settings.baud_rate, 4800);
    EXPECT_EQ(settings.log_file_name, "log.txt");
    EXPECT_FALSE(settings.log_decimal);
    EXPECT_TRUE(settings.short_idents && settings.zero_time && settings.ozi_12xl_icons && settings.lowrance_capture &&
                settings.sa_date_labels && settings.utm_output && settings.sa_no_grid && settings.sa_no_names &&
                settings.sa_cycle_colors && settings.lowrance_inactive_slots && settings.omit_attribute_lines &&
                settings.sum_distances && settings.keep_order);
    // This second scan replaces the log name from the first. The leading '!' of the argument is
    // not part of the stored name, and -Z turns on log_decimal, which -z left off.
    scan_command_line(current, stores, {"tesk", "-Z", "!bytes.log"});
    EXPECT_EQ(settings.log_file_name, "bytes.log");
    EXPECT_TRUE(settings.log_decimal);
}

TEST_F(OptionsTest, InputsOutputsAndSymbolFamily) {
    scan_command_line(current, stores, {"tesk", "-i", "a.txt", "-iG45WR", "-o", "out.sa4", "-o", "g45", "-a"});
    // Only the Garmin word is split and its order kept; the file name passes through as typed.
    EXPECT_EQ(run.input_list, (std::vector<std::string>{"a.txt", "G45W", "G45R"}));
    // Output words are stored unchanged, so g45 keeps its lower case here, unlike a Garmin input.
    EXPECT_EQ(run.output_list, (std::vector<std::string>{"out.sa4", "g45"}));
    // Two -o words give a count of 3, so output_count is not the length of output_list.
    EXPECT_EQ(settings.output_count, 3);
    EXPECT_EQ(settings.console_text_output, 1);
    EXPECT_EQ(settings.symbol_family, SymbolFamily::garmin);
    // The last family option wins: -x replaces the family chosen by the earlier scan.
    scan_command_line(current, stores, {"tesk", "-x"});
    EXPECT_EQ(settings.symbol_family, SymbolFamily::lowrance);
}

TEST_F(OptionsTest, StreetAtlasSwitchesFromB) {
    scan_command_line(current, stores, {"tesk", "-b", "n"});
    EXPECT_FALSE(settings.sa_opt_w || settings.sa_opt_p || settings.sa_opt_t || settings.sa_opt_r ||
                 settings.sa_opt_r0 || settings.sa_opt_r0w || settings.sa_opt_rw);
    EXPECT_TRUE(settings.sa_opt_r0l);  // the command line leaves this one alone
    // Called directly because the source decides the outcome: the same option with the same
    // meaning, in either case of the letter, reaches one switch more from a file.
    apply_option(current, stores, 'b', "N", OptionSource::in_file);
    EXPECT_FALSE(settings.sa_opt_r0l);  // an in-file line switches all eight
    // A letter that -b does not know ends the run with code 3.
    EXPECT_EXIT({ scan_command_line(current, stores, {"tesk", "-b", "Q"}); }, ::testing::ExitedWithCode(3),
                "");
}

TEST_F(OptionsTest, TrackTempFileOption) {
    ScratchDir tmp("opt");
    // TMPDIR has to point into the scratch directory before the scan, because -f 0 opens the temp
    // file while it is being scanned.
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    scan_command_line(current, stores, {"tesk", "-f", "0"});
    EXPECT_EQ(stores.track_limit, 0);
    EXPECT_NE(stores.track_temp_file, nullptr);
    scan_command_line(current, stores, {"tesk", "-f", "100"});  // a later -f takes back the temp file
    EXPECT_EQ(stores.track_limit, 100);
    EXPECT_EQ(stores.track_temp_file, nullptr);
    // Nothing may remain in the directory once the temp file has been given up.
    EXPECT_EQ(tmp.listing(), "");
}

}  // namespace
}  // namespace tesk
