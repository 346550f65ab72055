// Input and output dispatch: what each input or output word is, and which
// reader or writer handles it.
#pragma once

#include <string>

#include "base/charset.h"
#include "base/input_type.h"
#include "base/output.h"
#include "store/session.h"

namespace tesk {

// One file format and what the program knows about it. A new format is one
// reader/writer file and one row of the table in dispatch.cpp.
struct FormatRow {
    const char* extension;     // upper case, with the dot
    InputType input_type;      // InputType::unknown: not readable
    bool read_by_extension;    // inputs with this extension go straight to the reader
    TextCharset charset;       // what its texts are written in
    void (*read)(Session& session);   // reads run.input_file; nullptr: not readable
    void (*write)(Session& session);  // writes run.current_output_name; nullptr: not writable
    bool reports_missing_input;  // message 10 when nothing at all has been read
    // Text the first non-empty line of a file of this format contains, so that
    // it is recognised whatever its name; nullptr: no such signature.
    const char* content_signature;
    bool street_atlas;         // a Street Atlas map file (the writers need the map framing)
};

// The format table, in one place; see dispatch.cpp.
const FormatRow* find_format_by_extension(const std::string& extension);
const FormatRow* find_format_by_input_type(InputType input_type);
// The character set of a format's texts.
TextCharset format_charset(const FormatRow& row);
// Every row, for checks that walk the whole table.
const FormatRow* format_rows_begin();
const FormatRow* format_rows_end();

InputType detect_input_type(const std::string& name);
InputType detect_by_content(const std::string& name);
void dispatch_input(Session& session, std::size_t i);   // 1-based index into input_list
// Opens run.input_path for its reader; ends the run (exit 8 or 7) on failure.
void open_input();
// Closes run.input_file when it is open.
void close_input();
// What output word i (1-based index into output_list) asks for.
void classify_output(OutputRequest& output_request, std::size_t i);
void dispatch_output(Session& session, std::size_t i);
// What every output needs before it is written: the input datum back to
// WGS-84 (the selected datum stays) and the track and route summaries counted.
void prepare_output();

// The extension of a file name (from its last dot after the last '/'), or "".
std::string file_extension(const std::string& name);

}  // namespace tesk
