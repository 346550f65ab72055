// Reports of records that an input holds but that are not stored: a line of
// a text file whose fields are not numbers of the expected form, a binary
// record whose position is out of range.
#pragma once

namespace tesk {

// Lines of one input reported one by one; the ones after them are only
// counted and summed up in one line when the input ends.
inline constexpr long kSkippedLinesShown = 10;

// The reason given for a text line longer than a reader takes (kMaxLineRead).
inline constexpr const char* kLineTooLong = "line longer than 254 characters";

// Starts the report of a new input (run.input_path).
void begin_skip_report();
// Back to the start of a run: nothing reported.
// "Skipped line 7 of 'a.wpt': position not a number" (unit "line" or
// "record"), up to kSkippedLinesShown times per input.
void report_skipped(const char* unit, long number, const char* why);
// A record of a binary file without a valid position, counted for the
// summary of the input.
void count_skipped_record();
// Ends the report of the input: "Skipped 5 more lines of 'a.wpt'" for the
// lines not shown, "File a.gpl: 3 records without a valid position skipped"
// for the binary records.
void end_skip_report();

}  // namespace tesk
