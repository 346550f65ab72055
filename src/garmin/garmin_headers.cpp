// The route headers, route links and track headers of the Garmin layouts.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/text_helpers.h"
#include "garmin/garmin_layout_parts.h"
#include "garmin/garmin_types.h"

namespace tesk {

using namespace garmin_layout_parts;

// Leaves both outputs untouched when the record is short or the type unknown. route_number is also
// an input: layout 202 carries no number, so the value passed in is counted up by one.
LayoutResult decode_route_header(int type, const PacketView& data, int& route_number, std::string& route_name) {
    switch (type) {
        case 200:
            if (data.size() < 1) return short_record(1);
            route_number = data.u8(0);
            route_name = "None";
            return {};
        case 201:
            if (data.size() < 21) return short_record(21);
            route_number = data.u8(0);
            // The receiver pads the name with blanks.
            route_name = trimmed(data.fixed_text(1, 20));
            return {};
        case 202: {
            if (data.size() < 1) return short_record(1);
            LayoutResult result;
            std::size_t at = 0;
            bool terminated = true;
            std::string name = data.terminated_text(at, 254, terminated);
            result.unterminated_text = !terminated;
            name.erase(std::remove(name.begin(), name.end(), '\n'), name.end());
            route_name = storable(name);
            route_number = route_number + 1;
            return result;
        }
        default: return unknown_layout();
    }
}

// Only checks the link: nothing of it is handed back except whether its text was terminated. The
// text starts at 20, after a 2-byte class and the 18-byte subclass.
LayoutResult decode_route_link(int type, const PacketView& data) {
    if (type != 210) return unknown_layout();
    if (data.size() < 21) return short_record(21);
    LayoutResult result;
    std::size_t at = 20;
    bool terminated = true;
    data.terminated_text(at, 0, terminated);
    result.unterminated_text = !terminated;
    return result;
}

LayoutResult decode_track_header(int type, const PacketView& data, std::string& name) {
    switch (type) {
        case 310:
        case 312: {
            // Two fixed bytes come before the name, and the third is the least a text can take,
            // its NUL.
            if (data.size() < 3) return short_record(3);
            LayoutResult result;
            std::size_t at = 2;
            bool terminated = true;
            name = trimmed(data.terminated_text(at, 254, terminated));
            result.unterminated_text = !terminated;
            return result;
        }
        case 311:
            if (data.size() < 2) return short_record(2);
            name = std::to_string(data.u16(0));
            return {};
        default: return unknown_layout();
    }
}

// Returns the number of bytes written, or 0 for a type it cannot encode.
std::size_t encode_route_header(int type, int route_number, std::string_view route_name, SendData& data) {
    const std::string name = to_upper(route_name);
    switch (type) {
        case 200: data[0] = static_cast<uint8_t>(route_number); return 1;
        case 201:
            data[0] = static_cast<uint8_t>(route_number);
            // Zeroes the field first, so a short name leaves no earlier bytes behind it; a name of
            // 20 or more characters fills it with no NUL.
            std::memset(&data[1], 0, 20);
            std::memcpy(&data[1], name.data(), std::min<std::size_t>(20, name.size()));
            return 21;
        case 202: {
            std::string text = cut(name, kSendRouteNameMax);
            // Trimmed after the cut, since cutting to 20 characters can leave a blank at the end.
            trim_blanks(text);
            return put_terminated(data, 0, text, kSendRouteNameMax);
        }
        default: return 0;
    }
}

std::size_t encode_route_link(int type, SendData& data) {
    if (type != 210) return 0;
    // The layout is 2 + 18 + 1 bytes: class, subclass, then an empty text that is just its NUL.
    put_le16(&data[0], 3);
    std::memcpy(&data[2], kUserSubclass, sizeof kUserSubclass);
    data[20] = 0;
    return 21;
}

std::size_t encode_track_header(int type, int segment_number, SendData& data, std::string_view name) {
    switch (type) {
        case 310:
        case 312: {
            data[0] = 1;     // shown on the map
            data[1] = 0xFF;  // default colour
            std::string text = cut(std::string(name), kSendTrackNameMax);
            trim_blanks(text);
            // Tested after trimming, so a name of blanks also falls back to the segment number.
            // Segment 7 gives the text "7" and a size of 2 + 1 + 1 = 4.
            if (text.empty()) text = std::to_string(segment_number);
            return put_terminated(data, 2, text, kSendTrackNameMax);
        }
        // Keeps the low 16 bits, so segment 65537 goes out as 1.
        case 311: put_le16(&data[0], static_cast<uint16_t>(segment_number)); return 2;
        default: return 0;
    }
}

}  // namespace tesk
