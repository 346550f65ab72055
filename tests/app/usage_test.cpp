// The manual page and the README say what the program's own tables say: every
// option, long option, file format, receiver word, environment variable and
// exit code has its entry. A new row of any table fails here until its line
// is added, and the failure names the line.
#include "app/usage.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "base/exit_codes.h"
#include "app/long_options.h"
#include "app/options.h"
#include "garmin/garmin_words.h"
#include "lowrance/lowrance_words.h"

namespace tesk {
namespace {

// Reads a file of the source tree by a path relative to the parent of the test data directory,
// such as "doc/tesk.1". A file that cannot be opened gives an empty string, not an error. The
// manual then has no sections, and the first at() on it throws, which fails the test.
std::string read_source_file(const std::string& name) {
    std::ifstream in(std::string(TESK_TEST_DATA) + "/../" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A troff line as it reads: font escapes and macro names gone, "\-" a dash,
// the quotes of macro arguments removed.
std::string plain(const std::string& line) {
    // For a macro line the scan starts behind the first space, so ".B \-k" becomes "-k". A macro
    // without arguments, such as ".TP", gives an empty string.
    std::string out;
    std::size_t i = 0;
    if (!line.empty() && line[0] == '.') {
        i = line.find(' ');
        if (i == std::string::npos) return {};
        ++i;
    }
    // Double quotes group arguments only on macro lines; in running text they are real characters
    // and stay.
    const bool macro = !line.empty() && line[0] == '.';
    for (; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            // A font escape is three characters long, as in "\fBword\fR", which comes out as
            // "word". Adding 2 lands on the font letter and the loop's own step passes it.
            if (line[i + 1] == 'f' && i + 2 < line.size()) {
                i += 2;
                continue;
            }
            // Any other escape keeps just the character behind the backslash. A backslash that
            // ends the line has nothing behind it and is copied as it stands.
            out += line[i + 1];
            ++i;
            continue;
        }
        if (macro && line[i] == '"') continue;
        out += line[i];
    }
    return out;
}

// One tagged item of a section. An entry with an empty tag stands for untagged text after a .PP;
// no option or variable can match it.
struct Entry {
    std::string tag;   // the line after .TP
    std::string text;  // the lines up to the next macro of a new entry, joined
};

// The sections of the manual page (by their .SH name): their entries and
// their whole text.
struct Manual {
    // Both maps use the section name after plain(). The tests look sections up with at(), so a
    // section missing from the page throws instead of passing as empty.
    std::map<std::string, std::vector<Entry>> entries;
    std::map<std::string, std::string> text;
};

// Walks the page line by line with two pieces of state: the current section and whether the next
// line is a tag. Lines ahead of the first .SH are filed under the empty section name.
Manual read_manual() {
    Manual manual;
    std::istringstream in(read_source_file("doc/tesk.1"));
    std::string section;
    bool tag_next = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH ", 0) == 0) {
            section = plain(line);
            continue;
        }
        if (line == ".TP") {
            tag_next = true;
            continue;
        }
        if (line == ".PP" || line.rfind(".SH", 0) == 0) {
            tag_next = false;
            // Without this empty entry, the paragraph after .PP would be appended to the text of
            // the last tagged item, and the exact comparison of the exit code meanings would fail.
            manual.entries[section].push_back({});  // ends the entry before
            continue;
        }
        const std::string text = plain(line);
        // Tags go into the section text as well as bodies, so a search there finds a word in
        // either. The added space keeps the last word of one line apart from the first word of the
        // next.
        manual.text[section] += text + " ";
        auto& entries = manual.entries[section];
        if (tag_next) {
            entries.push_back({text, ""});
            tag_next = false;
        } else if (!entries.empty()) {
            // The first line of a body gets no space in front and a line that reads as empty adds
            // none, so the joined text can be compared character by character with a sentence.
            Entry& last = entries.back();
            // Punctuation set in another font joins the word before it.
            if (!last.text.empty() && !text.empty() && !std::ispunct(static_cast<unsigned char>(text[0])))
                last.text += ' ';
            last.text += text;
        }
    }
    return manual;
}

// Whether text holds word (an option "-k", "--salvage") not followed by a
// letter, digit or dash: "-1" is not found in "-10".
bool holds_word(const std::string& text, const std::string& word) {
    // A rejected hit does not end the search. In "-10 -1" the word "-1" is first met at 0, where
    // the "0" behind it rules it out, and then accepted at 4.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        // A dash in front means the hit is the tail of a longer option: "-salvage" is not found in
        // "--salvage". Other characters in front are not looked at.
        const bool joined_before = at > 0 && text[at - 1] == '-';
        const bool joined_after =
            end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-');
        if (!joined_before && !joined_after) return true;
    }
    return false;
}

// Looks at tags only: an option merely mentioned in the description of another does not count as
// having an entry.
bool some_tag_holds(const std::vector<Entry>& entries, const std::string& word) {
    for (const Entry& e : entries)
        if (holds_word(e.tag, word)) return true;
    return false;
}

// Format extensions are compared in lower case, both with the manual and with the help text. The
// cast to unsigned char is needed because tolower is undefined for negative char values.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A meaning as a sentence: first letter upper case, a full stop at the end.
std::string sentence(const char* meaning) {
    // Turns "some reason" into "Some reason." for comparison with the documents. The stop is added
    // unconditionally, so the table's meanings must not end in one.
    std::string text(meaning);
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

TEST(UsageTest, ManualHasAnEntryForEveryOption) {
    // One row of the table may carry several letters, and each of them needs a tag of its own or a
    // place in a shared one.
    const Manual manual = read_manual();
    const auto& options = manual.entries.at("OPTIONS");
    for (const ShortOptionHelp* o = short_options_begin(); o != short_options_end(); ++o)
        for (const char* c = o->letters; *c; ++c)
            EXPECT_TRUE(some_tag_holds(options, std::string("-") + *c))
                << "doc/tesk.1, OPTIONS: no entry for -" << *c << "; add\n.TP\n.B \\-" << *c << "\n" << o->help;
    // Long options may have a section of their own (FILTERS).
    for (const LongOption* o = long_options_begin(); o != long_options_end(); ++o) {
        // One section with the tag is enough; once found is true, the remaining sections are no
        // longer searched.
        bool found = false;
        for (const auto& [section, entries] : manual.entries)
            found = found || some_tag_holds(entries, std::string("--") + o->name);
        EXPECT_TRUE(found) << "doc/tesk.1, OPTIONS (or another section): no entry for --" << o->name
                           << "; add\n.TP\n.B \\-\\-" << o->name << "\n"
                           << o->help;
    }
}

// Checks the step before the manual: each letter the command line accepts must have a row in the
// help table. Together with the test above, an accepted letter cannot go without a manual entry.
TEST(UsageTest, EveryOptionLetterHasItsHelpLine) {
    std::string covered;
    for (const ShortOptionHelp* o = short_options_begin(); o != short_options_end(); ++o) covered += o->letters;
    for (const char* c = kCommandLineOptions; *c; ++c) {
        // The colon is option string syntax, not an option. Letters are folded before the lookup,
        // so those that fold to the same letter share one row.
        if (*c == ':') continue;
        EXPECT_NE(covered.find(static_cast<char>(fold_option(*c))), std::string::npos)
            << "option -" << *c << " has no row in the help table of src/core/options.cpp";
    }
}

TEST(UsageTest, ManualNamesEveryFormatWhereItIsReadAndWritten) {
    const Manual manual = read_manual();
    for (const FormatRow* row = format_rows_begin(); row != format_rows_end(); ++row) {
        const std::string extension = lower(row->extension);
        // Reading and writing are checked separately, so a format that does both must be named in
        // both sections. The search covers the whole section text, not just the tags, because
        // outputs may stand in a running list.
        if (row->read) {
            EXPECT_TRUE(holds_word(manual.text.at("INPUTS"), extension))
                << "doc/tesk.1, INPUTS: no entry for " << extension << "; add\n.TP\n.I " << extension
                << "\nand what it holds";
        }
        if (row->write) {
            EXPECT_TRUE(holds_word(manual.text.at("OUTPUTS"), extension))
                << "doc/tesk.1, OUTPUTS: " << extension << " is not among the output kinds; add\n.IR " << extension
                << " ,\nto the list";
        }
    }
}

TEST(UsageTest, ManualNamesEveryReceiverWordAndVariable) {
    const Manual manual = read_manual();
    const std::string& words = manual.text.at("RECEIVER WORDS");
    for (const GarminLetter* g = garmin_letters_begin(); g != garmin_letters_end(); ++g) {
        // A letter without help text is left out of the check.
        if (!g->help) continue;
        EXPECT_NE(words.find(std::string("G45") + g->letter), std::string::npos)
            << "doc/tesk.1, RECEIVER WORDS: no entry for G45" << g->letter << " (" << g->help << ")";
    }
    for (const LowranceLetter* l = lowrance_letters_begin(); l != lowrance_letters_end(); ++l)
        EXPECT_NE(words.find(std::string("LWR") + l->letter), std::string::npos)
            << "doc/tesk.1, RECEIVER WORDS: no entry for LWR" << l->letter << " (" << l->help << ")";
    for (const OutputWordHelp* w = output_words_begin(); w != output_words_end(); ++w) {
        std::string word = w->word;
        // A word of four or more characters that ends in N is searched without it: "ABCN" is
        // looked for as "-o ABC". The length test keeps a three-letter word ending in N whole.
        if (word.size() > 3 && word.back() == 'N') word.pop_back();  // the number the word takes
        EXPECT_NE(words.find("-o " + word), std::string::npos)
            << "doc/tesk.1, RECEIVER WORDS: no entry for -o " << w->word << " (" << w->help << ")";
    }
    for (const EnvironmentHelp* e = environment_begin(); e != environment_end(); ++e)
        EXPECT_TRUE(some_tag_holds(manual.entries.at("ENVIRONMENT"), e->name))
            << "doc/tesk.1, ENVIRONMENT: no entry for " << e->name << "; add\n.TP\n.B " << e->name << "\n"
            << e->help;
}

TEST(UsageTest, ManualAndReadmeGiveEveryExitCodeWithItsMeaning) {
    const Manual manual = read_manual();
    std::map<std::string, std::string> in_manual;
    // Skips the empty entries that read_manual puts in at each .PP. If a code is tagged twice, the
    // later text wins.
    for (const Entry& e : manual.entries.at("EXIT STATUS"))
        if (!e.tag.empty()) in_manual[e.tag] = e.text;

    // The README's list: "- N: meaning." lines (wrapped lines go on indented).
    std::map<std::string, std::string> in_readme;
    // The map loses order and repeats, so the codes are also kept as they come for the comparison
    // at the end.
    std::vector<std::string> readme_order;
    {
        std::istringstream in(read_source_file("README.md"));
        bool inside = false;
        // Points at the meaning a wrapped line continues. It stays valid while further codes are
        // added, since inserting into a std::map does not move its elements.
        std::string* last = nullptr;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("## ", 0) == 0) {
                // Any other "## " heading ends the list. A "### " heading does not match the
                // prefix and leaves the state alone.
                inside = line == "## Exit codes";
                continue;
            }
            if (!inside) continue;
            if (line.rfind("- ", 0) == 0 && line.find(": ") != std::string::npos) {
                // For "- 11: Meaning." the colon is at 4, so two characters from 2 give "11" and
                // the meaning starts at 6.
                const std::string code = line.substr(2, line.find(": ") - 2);
                readme_order.push_back(code);
                last = &in_readme[code];
                *last = line.substr(line.find(": ") + 2);
            } else if (last && line.rfind("  ", 0) == 0) {
                // The two spaces of indentation are dropped and one space put in their place, so a
                // wrapped meaning reads as a single line.
                last->append(" ").append(line, 2, std::string::npos);
            } else {
                last = nullptr;
            }
        }
    }

    std::vector<std::string> table_order;
    for (const ExitCodeRow* e = exit_codes_begin(); e != exit_codes_end(); ++e) {
        const std::string code = std::to_string(e->code);
        table_order.push_back(code);
        // Indexing with [] adds an empty text for a code the manual lacks, so a missing entry
        // shows up here as a mismatch.
        EXPECT_EQ(in_manual[code], sentence(e->meaning))
            << "doc/tesk.1, EXIT STATUS: the entry for " << code << " must read\n.TP\n.B " << code << "\n"
            << sentence(e->meaning);
        EXPECT_EQ(in_readme[code], sentence(e->meaning))
            << "README.md, Exit codes: the line for " << code << " must read\n- " << code << ": "
            << sentence(e->meaning);
    }
    // Comparing the lists finds codes that are extra, missing, repeated or in another order than
    // the table's.
    EXPECT_EQ(readme_order, table_order) << "README.md lists other exit codes than the program";
    // By now the map holds every code of the table, so a larger size means the manual has tags the
    // table does not know.
    EXPECT_EQ(in_manual.size(), table_order.size()) << "doc/tesk.1 lists other exit codes than the program";
}

// What a program prints on its standard output, and its exit status.
std::string output_of(const std::string& command, int& status) {
    // The command goes through the shell, and only its standard output is captured. The status is
    // the raw wait status of pclose, to be taken apart with WIFEXITED and WEXITSTATUS, or -1 if
    // the pipe could not be opened.
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return {};
    }
    std::string text;
    char buffer[4096];
    // Reads up to the end of the output before pclose; closing earlier could cut the program off
    // while it is still writing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    status = ::pclose(pipe);
    return text;
}

// --help names every row of every table (it is made from them), in lines no
// wider than a terminal, and ends with code 0.
TEST(UsageTest, HelpNamesEveryRowOfTheTables) {
    int status = 0;
    // The single quotes let the shell take a path with spaces as one word.
    const std::string text = output_of(std::string("'") + TESK_BINARY + "' --help", status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text, usage_text());
    std::vector<std::string> names;
    for (const ShortOptionHelp* o = short_options_begin(); o != short_options_end(); ++o)
        for (const char* c = o->letters; *c; ++c) names.push_back(std::string("-") + *c);
    for (const LongOption* o = long_options_begin(); o != long_options_end(); ++o)
        names.push_back(std::string("--") + o->name);
    // The spaces around the extension keep it from being found inside a longer word.
    for (const FormatRow* row = format_rows_begin(); row != format_rows_end(); ++row)
        names.push_back("  " + lower(row->extension) + " ");
    for (const EnvironmentHelp* e = environment_begin(); e != environment_end(); ++e) names.push_back(e->name);
    for (const OutputWordHelp* w = output_words_begin(); w != output_words_end(); ++w) names.push_back(w->word);
    // The line break and the closing space tie the code to the start of a line: "\n  1 " does not
    // match the line of code 11.
    for (const ExitCodeRow* e = exit_codes_begin(); e != exit_codes_end(); ++e)
        names.push_back("\n  " + std::to_string(e->code) + " ");
    for (const std::string& name : names) EXPECT_NE(text.find(name), std::string::npos) << name;
    std::istringstream lines(text);
    // The width is counted in bytes, without the line break.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

TEST(UsageTest, SimulatorsAnswerHelpWithTheirOptions) {
    struct Case {
        const char* program;
        const char* option;  // one option its help must name
    };
    for (const Case& c : {Case{"garmin_sim", "--protocols"}, Case{"lowrance_sim", "--contents"}}) {
        const std::string command = std::string(TESK_TOOLS_DIR) + "/" + c.program + " --help";
        int status = 0;
        const std::string text = output_of(command, status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        // Searching backwards from position 0 can only match at the very start, so nothing may be
        // printed ahead of the usage line.
        EXPECT_EQ(text.rfind(std::string("Usage: ") + c.program, 0), 0u) << text;
        EXPECT_NE(text.find(c.option), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace tesk
