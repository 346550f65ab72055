/*
 * Limits how many skipped lines of one input are printed to standard error and sums up the rest. A
 * reader calls begin_skip_report, reports as it goes, then calls end_skip_report while
 * run.input_path still names that input.
 */
#include "base/skip_report.h"

#include <cstdio>
#include <string>

#include "base/io.h"
#include "base/run_state.h"
#include "base/run_steps.h"

namespace tesk {

// Fails the build when the limit changes but the number written inside kLineTooLong does not.
static_assert(kMaxLineRead == 254, "kLineTooLong names the line limit");

namespace {

struct SkipReport {
    long shown = 0;          // lines reported one by one
    long not_shown = 0;      // lines reported only in the summary
    std::string unit = "line";
    long binary_records = 0;  // binary records without a valid position
};

SkipReport skip_report;

void reset_skip_report() { skip_report = SkipReport{}; }
const RunResetStep reset_at_start{&reset_skip_report, ResetPhase::base};

}  // namespace

void begin_skip_report() { skip_report = SkipReport{}; }

void report_skipped(const char* unit, long number, const char* why) {
    // With 15 skipped lines, ten are printed and five only counted, giving "Skipped 5 more lines".
    // The summary uses the unit of the last call.
    if (skip_report.shown >= kSkippedLinesShown) {
        ++skip_report.not_shown;
        skip_report.unit = unit;
        return;
    }
    ++skip_report.shown;
    std::fprintf(stderr, "Skipped %s %ld of '%s': %s\n", unit, number, run.input_path.c_str(), why);
}

void count_skipped_record() { ++skip_report.binary_records; }

void end_skip_report() {
    if (skip_report.not_shown > 0)
        std::fprintf(stderr, "Skipped %ld more %s%s of '%s'\n", skip_report.not_shown, skip_report.unit.c_str(),
                     skip_report.not_shown == 1 ? "" : "s", run.input_path.c_str());
    const long records = skip_report.binary_records;
    if (records > 0)
        std::fprintf(stderr, "File %s: %ld record%s without a valid position skipped\n", run.input_path.c_str(),
                     records, records == 1 ? "" : "s");
    // Cleared so that a second call prints nothing.
    skip_report = SkipReport{};
}

}  // namespace tesk
