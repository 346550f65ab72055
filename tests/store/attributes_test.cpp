/*
 * Feeds arguments to the parsers of the attribute options and checks the fields they change and
 * the text they print. The parsers write to the global current record and settings, so the table
 * test resets both, makes the expected change on copies, runs the parser on the globals and
 * compares the two states as tuples. Other tests chain calls without a reset between them, set the
 * switches together, prove in a child process that a message does not end the run, and read
 * printed attribute names back to their codes.
 */
#include "store/attributes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "app/options.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/test_session.h"

namespace tesk {
namespace {

// Every value the attribute options can touch, for comparing a whole state.
auto attribute_state(const CurrentRecord& r, const Settings& s) {
    // The tuple holds copies, so two states compare with one ==. A field missing from this list
    // could change without the table test seeing it; a new attribute belongs here too.
    return std::make_tuple(r.text_alignment, r.text_color, r.object_color, r.text_size, r.object_size,
                           r.track_line_color, r.track_line_width, r.track_line_style, r.route_line_color,
                           r.route_line_width, r.route_line_style, r.prox_outline, r.prox_fill, r.prox_line_color,
                           r.prox_line_width, r.prox_fill_color, r.prox_line_style, s.sa_opt_w, s.sa_opt_p,
                           s.sa_opt_t, s.sa_opt_r, s.sa_opt_r0, s.sa_opt_r0w, s.sa_opt_r0l, s.sa_opt_rw,
                           s.default_garmin_symbol, s.default_sa_object, s.default_lowrance_icon,
                           s.default_12xl_icon, s.sa_pair_garmin, s.sa_pair_object);
}

// Picks the function under test. Rows t and r share parse_line and differ in the LineOption
// passed.
enum class Parser { w, t, r, p };

// One row: an argument, its effect and its messages. The effect is a function run on copies of the
// reset state. Text left out must be empty, so silence is checked as well; a row with text on
// standard error alone has to spell out the empty `out` before it.
struct Case {
    Parser parser;
    const char* argument;
    std::function<void(CurrentRecord&, Settings&)> change;  // what must differ from the start state
    const char* out = "";
    const char* err = "";
};

// The settings are no parameter: the parsers reach them through the global, which is why the tests
// reset and compare that one.
void run_parser(Parser parser, const char* argument) {
    switch (parser) {
        case Parser::w: parse_w(current, argument); break;
        case Parser::t: parse_line(current, argument, LineOption::track); break;
        case Parser::r: parse_line(current, argument, LineOption::route); break;
        case Parser::p: parse_p(current, argument); break;
    }
}

const char* parser_name(Parser p) {
    switch (p) {
        case Parser::w: return "-w ";
        case Parser::t: return "-t ";
        case Parser::r: return "-r ";
        case Parser::p: return "-p ";
    }
    // Not reached for the four enumerators; it gives the function a value on the path after the
    // switch.
    return "";
}

// For rows that must leave the state alone: refused arguments, ignored ones, and those that set
// what the reset state already holds, such as -w y.
void nothing(CurrentRecord&, Settings&) {}

// Letter case does not matter, and blanks around an argument are dropped (" aSE \n"). Label
// positions count along the list in their message: NW 0, NE 2, SE 7. Colours run black, red, blue,
// green, yellow from 0 to 4, sizes VS, S, M, L, VL likewise; of the widths, VT is 0, M 2, K 3 and
// VK 4. A colour cut short is refused (ctBR), while "sha" is enough for a line style. A row that
// expects a message expects no change.
const Case kCases[] = {
    // -w label position, colours, sizes.
    {Parser::w, "aNE", [](CurrentRecord& r, Settings&) { r.text_alignment = 2; }},
    {Parser::w, "anw", [](CurrentRecord& r, Settings&) { r.text_alignment = 0; }},
    {Parser::w, " aSE \n", [](CurrentRecord& r, Settings&) { r.text_alignment = 7; }},
    {Parser::w, "aNX", nothing, "Alignment must be NW N NE W E SW S or SE: -w aNX\n"},
    {Parser::w, "a", nothing, "Alignment must be NW N NE W E SW S or SE: -w a\n"},
    {Parser::w, "ctRED", [](CurrentRecord& r, Settings&) { r.text_color = 1; }},
    {Parser::w, "coBLUE", [](CurrentRecord& r, Settings&) { r.object_color = 2; }},
    {Parser::w, "coblack", [](CurrentRecord& r, Settings&) { r.object_color = 0; }},
    {Parser::w, "ctyellow", [](CurrentRecord& r, Settings&) { r.text_color = 4; }},
    {Parser::w, "cogreen", [](CurrentRecord& r, Settings&) { r.object_color = 3; }},
    {Parser::w, "cxRED", nothing, "Color must have 'T' or 'O' as first character\n"},
    {Parser::w, "ctPINK", nothing, "Bad color input\n"},
    {Parser::w, "ctBR", nothing, "Bad color input\n"},
    {Parser::w, "ctBROWN", nothing, "Bad color input\n"},
    {Parser::w, "c", nothing, "Bad color input\n"},
    {Parser::w, "stL", [](CurrentRecord& r, Settings&) { r.text_size = 3; }},
    {Parser::w, "sovl", [](CurrentRecord& r, Settings&) { r.object_size = 4; }},
    {Parser::w, "sovs", [](CurrentRecord& r, Settings&) { r.object_size = 0; }},
    {Parser::w, "sts", [](CurrentRecord& r, Settings&) { r.text_size = 1; }},
    {Parser::w, "som", [](CurrentRecord& r, Settings&) { r.object_size = 2; }},
    {Parser::w, "sxL", nothing, "Size must have 'T' or 'O' as first character\n"},
    {Parser::w, "stQ", nothing, "Bad size input\n"},
    {Parser::w, "stV", nothing, "Bad size input\n"},
    // -w symbol defaults and the Street Atlas pair.
    {Parser::w, "dG150", [](CurrentRecord&, Settings& s) { s.default_garmin_symbol = 150; }},
    {Parser::w, "ds12", [](CurrentRecord&, Settings& s) { s.default_sa_object = 12; }},
    {Parser::w, "dL7", [](CurrentRecord&, Settings& s) { s.default_lowrance_icon = 7; }},
    {Parser::w, "d214", [](CurrentRecord&, Settings& s) { s.default_12xl_icon = 14; }},
    {Parser::w, "dGx", [](CurrentRecord&, Settings& s) { s.default_garmin_symbol = 0; }},
    {Parser::w, "d", nothing, "Illegal -w D<GSL> param d\n"},
    {Parser::w, "dG", nothing, "Illegal -w D<GSL> param dG\n"},
    {Parser::w, "dQ5", nothing, "Illegal -w D<G2SL> param dQ5\n"},
    {Parser::w, "X10,7", [](CurrentRecord&, Settings& s) { s.sa_pair_garmin = 10; s.sa_pair_object = 7; }},
    {Parser::w, "x12", nothing, "", "Illegal -w x option: X12\n"},
    {Parser::w, "N", [](CurrentRecord&, Settings& s) { s.sa_opt_w = false; }},
    {Parser::w, "y", nothing},
    {Parser::w, "zz", nothing, "Illegal -w param: zz\n"},
    {Parser::w, "", nothing, "Illegal -w param: \n"},
    // -t: switch and one attribute at a time.
    {Parser::t, "n", [](CurrentRecord&, Settings& s) { s.sa_opt_t = false; }},
    {Parser::t, "cGREEN", [](CurrentRecord& r, Settings&) { r.track_line_color = 3; }},
    {Parser::t, "tVK", [](CurrentRecord& r, Settings&) { r.track_line_width = 4; }},
    {Parser::t, "tvt", [](CurrentRecord& r, Settings&) { r.track_line_width = 0; }},
    {Parser::t, "tk", [](CurrentRecord& r, Settings&) { r.track_line_width = 3; }},
    {Parser::t, "tm", [](CurrentRecord& r, Settings&) { r.track_line_width = 2; }},
    {Parser::t, "sH", [](CurrentRecord& r, Settings&) { r.track_line_style = 1; }},
    {Parser::t, "s*h", [](CurrentRecord& r, Settings&) { r.track_line_style = 2; }},
    {Parser::t, "cPINK", nothing, "Invalid line color selection -t cPINK\n"},
    {Parser::t, "tX", nothing, "Invalid line width selection -t tX\n"},
    {Parser::t, "sQ", nothing, "Invalid line style selection -t sQ\n"},
    {Parser::t, "0N", nothing},  // only -r has the route switches
    {Parser::t, "qq", nothing},
    // -r: the five switches, then the attributes.
    {Parser::r, "N", [](CurrentRecord&, Settings& s) { s.sa_opt_r = false; }},
    {Parser::r, "0n", [](CurrentRecord&, Settings& s) { s.sa_opt_r0 = false; }},
    {Parser::r, "0WN", [](CurrentRecord&, Settings& s) { s.sa_opt_r0w = false; }},
    {Parser::r, "0LN", [](CurrentRecord&, Settings& s) { s.sa_opt_r0l = false; }},
    {Parser::r, "wn", [](CurrentRecord&, Settings& s) { s.sa_opt_rw = false; }},
    {Parser::r, "0Q", nothing, "Invalid -r parameter: -r 0Q\n"},
    {Parser::r, "W", nothing, "Invalid -r parameter: -r W\n"},
    {Parser::r, "cyellow", [](CurrentRecord& r, Settings&) { r.route_line_color = 4; }},
    {Parser::r, "tvk", [](CurrentRecord& r, Settings&) { r.route_line_width = 4; }},
    {Parser::r, "sha", [](CurrentRecord& r, Settings&) { r.route_line_style = 1; }},
    {Parser::r, "cQ", nothing, "Invalid line color selection -r cQ\n"},
    {Parser::r, "t", nothing, "Invalid line width selection -r t\n"},
    {Parser::r, "s", nothing, "Invalid line style selection -r s\n"},
    // -p.
    {Parser::p, "n", [](CurrentRecord&, Settings& s) { s.sa_opt_p = false; }},
    {Parser::p, "fy", [](CurrentRecord& r, Settings&) { r.prox_fill = 1; }},
    {Parser::p, "ln", [](CurrentRecord& r, Settings&) { r.prox_outline = 0; }},
    {Parser::p, "cred", [](CurrentRecord& r, Settings&) { r.prox_line_color = 1; }},
    {Parser::p, "ablue", [](CurrentRecord& r, Settings&) { r.prox_fill_color = 2; }},
    {Parser::p, "tk", [](CurrentRecord& r, Settings&) { r.prox_line_width = 3; }},
    {Parser::p, "s*h", [](CurrentRecord& r, Settings&) { r.prox_line_style = 2; }},
    {Parser::p, "cPINK", nothing, "Invalid circle parameter selection -p cPINK\n"},
    {Parser::p, "fQ", nothing, "Invalid circle parameter selection -p fQ\n"},
    {Parser::p, "l", nothing, "Invalid circle parameter selection -p l\n"},
    {Parser::p, "tQ", nothing, "Invalid circle parameter selection -p tQ\n"},
    {Parser::p, "zz", nothing},
};

// Resets before each test and again after it, because the record and the settings are globals that
// outlive the test.
class AttributesTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_current_record();
        settings = Settings{};
    }
    void TearDown() override {
        reset_current_record();
        settings = Settings{};
    }
};

// Each argument changes exactly what it names and prints exactly its message
// (a message that ended the run would have ended the test run).
TEST_F(AttributesTest, EveryArgumentChangesOnlyItsTargetAndPrintsItsMessage) {
    for (const Case& c : kCases) {
        // All rows fail at the same source lines, so the trace is what names the argument.
        SCOPED_TRACE(std::string(parser_name(c.parser)) + c.argument);
        // SetUp runs once for the whole table; without this reset a row would start from the
        // changes of the row before.
        reset_current_record();
        settings = Settings{};
        // Copied before the parser runs, so that the expected change is applied to the start state
        // and not to the parser's result.
        CurrentRecord expected_record = current;
        Settings expected_settings = settings;
        c.change(expected_record, expected_settings);

        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        run_parser(c.parser, c.argument);
        // Both captures end before the first check, so that a failure report goes to the real
        // output and not into the captured text.
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string out = ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
        // A failure here says just that the states differ, not in which field, since the tuples
        // are compared inside EXPECT_TRUE.
        EXPECT_TRUE(attribute_state(current, settings) == attribute_state(expected_record, expected_settings));
    }
}

// Nothing is reset between the calls: each "on" has to undo the "off" before it, and the values
// set later must leave the earlier ones standing.
TEST_F(AttributesTest, SwitchesGoBackOnAndValuesAccumulate) {
    parse_w(current, "N");
    parse_w(current, "Y");
    EXPECT_TRUE(settings.sa_opt_w);
    parse_line(current, "0LN", LineOption::route);
    parse_line(current, "0LY", LineOption::route);
    EXPECT_TRUE(settings.sa_opt_r0l);
    parse_p(current, "fy");
    parse_p(current, "fn");
    EXPECT_EQ(current.prox_fill, 0);

    // The text writer's attribute lines read back to the same values.
    parse_w(current, "coyellow");
    parse_w(current, "ctgreen");
    parse_w(current, "sovl");
    parse_w(current, "stvs");
    parse_w(current, "ase");
    // Text and object take different codes, yellow 4 against green 3 and VL 4 against VS 0, so a
    // value stored in the wrong one of the two would show.
    EXPECT_EQ(current.object_color, 4);
    EXPECT_EQ(current.text_color, 3);
    EXPECT_EQ(current.object_size, 4);
    EXPECT_EQ(current.text_size, 0);
    EXPECT_EQ(current.text_alignment, 7);
}

// -b on the command line sets seven switches, all but the route-0 labels;
// the b of an in-file line sets all eight.
TEST_F(AttributesTest, AllSwitchesAtOnce) {
    // Reads the globals anew at each call. The route-0 label switch stands last, apart from the
    // field order, so that the odd one out is the final element.
    auto switches = [] {
        const Settings& s = settings;
        return std::vector<bool>{s.sa_opt_w, s.sa_opt_p, s.sa_opt_t, s.sa_opt_r,
                                 s.sa_opt_r0, s.sa_opt_r0w, s.sa_opt_rw, s.sa_opt_r0l};
    };
    apply_option(current, stores, 'b', "n", OptionSource::command_line);
    EXPECT_EQ(switches(), (std::vector<bool>{false, false, false, false, false, false, false, true}));
    apply_option(current, stores, 'B', "Y", OptionSource::command_line);
    // The last switch is true here because it was never turned off, not because this call set it;
    // the step before is what shows that the command line leaves it alone.
    EXPECT_EQ(switches(), std::vector<bool>(8, true));
    apply_option(current, stores, 'b', "N", OptionSource::in_file);
    EXPECT_EQ(switches(), std::vector<bool>(8, false));
}

// The block runs in a child process, so its changes do not reach this one. Exit code 42 proves
// that all three calls returned. The flush is needed because _Exit may drop buffered output, and
// the empty pattern accepts any text on standard error.
TEST_F(AttributesTest, MessagesAreWarningsOnly) {
    // A message that ended the run would end the process with exit code 3.
    EXPECT_EXIT(
        {
            parse_line(current, "0Q", LineOption::route);
            parse_p(current, "cPINK");
            parse_w(current, "aQQ");
            std::fflush(stdout);
            std::_Exit(42);
        },
        ::testing::ExitedWithCode(42), "");
}

// Every name the text writer prints is read back as the code it was printed
// for, and no name stands for two codes.
TEST(AttributeWords, EveryPrintedNameReadsBackAsItsCode) {
    for (AttributeWords words : {AttributeWords::colour, AttributeWords::size, AttributeWords::alignment,
                                 AttributeWords::width, AttributeWords::style, AttributeWords::yes_no}) {
        // The loop needs no table size: a code past the end comes back as its own decimal number,
        // which ends it.
        for (int code = 0;; ++code) {
            const std::string name = attribute_name(words, code);
            if (name == std::to_string(code)) break;  // past the end of the table
            std::string upper;
            // The lookup is given upper-case words. The cast is needed because toupper is
            // undefined for negative char values.
            for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // This also rules out double names: the lookup returns one code for a word, so the
            // second owner of the same name would fail.
            EXPECT_EQ(attribute_code(words, upper), code) << name;
        }
    }
    EXPECT_EQ(attribute_name(AttributeWords::colour, 9), "9");
    // "BL" begins both BLACK and BLUE, so it stands for neither, and -1 means no match.
    EXPECT_EQ(attribute_code(AttributeWords::colour, "BL"), -1);
    EXPECT_EQ(attribute_code(AttributeWords::alignment, "NWX"), -1) << "label positions match whole";
}

}  // namespace
}  // namespace tesk
