// What the output being written asks for, and opening an output file for a
// writer: the part of the output dispatch that writers and receivers use.
#pragma once

namespace tesk {

struct FormatRow;

// What the output being written asks for: the output dispatch fills one for
// each output word and hands it to the writer or the uploads.
struct OutputRequest {
    const FormatRow* file_format = nullptr;
    bool screen_capture = false;
    bool garmin_upload = false;
    bool lowrance_upload = false;
    bool gdrive_upload = false;
    int power_off_requests = 0;
    int backlight_level = -1;
    int contrast_level = -1;
    int plot_trail_number = 0;
    int waypoint_slot_offset = 0;
};

class Output;
// Opens current_output_name for a writer; on failure prints message 26
// (never fatal) and returns false, and the writer writes nothing.
bool open_output(Output& out);

}  // namespace tesk
