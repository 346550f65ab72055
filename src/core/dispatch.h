// Input and output dispatch: what each input or output word is, and which
// reader or writer handles it.
#pragma once

#include <string>

namespace tesk {

// Input type of GPX files (after the numbered types of the other formats).
inline constexpr int kGpxInputType = 19;

// One file format: its extension and the reader and writer that handle it.
struct FormatRow {
    const char* extension;     // upper case, with the dot
    int input_type;            // input type code (0: not readable)
    bool read_by_extension;    // inputs with this extension go straight to the reader
    const char* read_mode;     // "r" or "rb"
    void (*read)();            // reads run.input_file; nullptr: not readable
    void (*write)();           // writes run.current_output_name; nullptr: not writable
    bool reports_missing_input;  // message 10 when nothing at all has been read
};

// The format table, in one place; see dispatch.cpp.
const FormatRow* find_format_by_extension(const std::string& extension);
const FormatRow* find_format_by_input_type(int input_type);

// Output request of the output being written.
struct OutputRequest {
    const FormatRow* file_format = nullptr;
    bool screen_capture = false;
    bool garmin_upload = false;
    bool lowrance_upload = false;
    int power_off_requests = 0;
    int backlight_level = -1;
    int contrast_level = -1;
    int plot_trail_number = 0;
    int waypoint_slot_offset = 0;
};

extern OutputRequest output_request;

int detect_input_type(const std::string& name);
int detect_by_content(const std::string& name);
void dispatch_input(std::size_t i);   // 1-based index into input_list
// Opens run.input_path for its reader; ends the run (exit 8 or 7) on failure.
void open_input(const char* mode);
void classify_output(std::size_t i);  // 1-based index into output_list
void dispatch_output(std::size_t i);

// The extension of a file name (from its last dot after the last '/'), or "".
std::string file_extension(const std::string& name);

}  // namespace tesk

namespace tesk {

class Output;
// Opens current_output_name for a writer; on failure prints message 26
// (never fatal) and returns false, and the writer writes nothing.
bool open_output(Output& out);

}  // namespace tesk
