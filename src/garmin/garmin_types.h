// Garmin record layouts ("data types" D100 to D450): decoders from the data
// bytes of a received packet into a record, and encoders from a record into
// the data bytes of a packet to send. Each waypoint and track point layout is
// one table of fields that its size, decoder and encoder walk. Pure byte work over
// buffers with explicit little-endian access and a size check on every
// record; nothing here talks to the link.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace tesk {

struct CurrentRecord;

// ---- Byte access --------------------------------------------------------

// The data bytes of one packet. Reads outside the data give 0 (the decoders
// check the layout's size first; this only keeps a mistake from reading out
// of bounds).
class PacketView {
public:
    PacketView(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t size() const { return size_; }
    const uint8_t* data() const { return data_; }
    bool has(std::size_t offset, std::size_t count) const { return offset <= size_ && count <= size_ - offset; }
    uint8_t u8(std::size_t offset) const;
    uint16_t u16(std::size_t offset) const;
    int16_t s16(std::size_t offset) const { return static_cast<int16_t>(u16(offset)); }
    uint32_t u32(std::size_t offset) const;
    int32_t s32(std::size_t offset) const { return static_cast<int32_t>(u32(offset)); }
    float f32(std::size_t offset) const;
    // A text of a fixed-width field: at most width bytes, ended early by a NUL.
    std::string fixed_text(std::size_t offset, std::size_t width) const;
    // A NUL-terminated text starting at offset; offset moves past the NUL.
    // Without a NUL the text runs to the end of the data and terminated is
    // cleared. Only the first keep characters are returned.
    std::string terminated_text(std::size_t& offset, std::size_t keep, bool& terminated) const;

private:
    const uint8_t* data_;
    std::size_t size_;
};

// ---- Values -------------------------------------------------------------

inline constexpr double kSemicirclesPerDegree = 11930464.711111112;  // 2^31 / 180
// Floats of this value and times of 0xFFFFFFFF mean "not known".
inline constexpr float kGarminUnknownFloat = 1.0e25f;
inline constexpr uint32_t kGarminUnknownTime = 0xFFFFFFFF;

double semicircles_to_degrees(int32_t semicircles);
// Truncates toward zero; positions beyond the range of the wire value are
// held at its ends.
int32_t degrees_to_semicircles(double degrees);
// A float that a layout carries, or nothing when it says "not known".
std::optional<float> known_float(float value);

// The display codes of D103, D107 and D109 (0 symbol and name, 1 symbol,
// 2 symbol and comment) against the internal ones of D104 and D155 (3, 1, 5).
int display_from_d103(int code);
int display_to_d103(int display);
// The colour codes of D107 (0 default, 1 red, 2 green, 3 blue) against the
// internal colour codes, in which blue is 2 and green 3. -1: none (leave the
// field as it is).
int color_from_d107(int code);
int color_to_d107(int color);

// ---- Decoding -----------------------------------------------------------

enum class LayoutStatus { ok, too_short, unknown_type };

// What a decoder found besides the fields it put into the current record.
struct LayoutResult {
    LayoutStatus status = LayoutStatus::ok;
    std::size_t needed = 0;           // the layout's size, for too_short
    bool unterminated_text = false;   // a NUL-terminated text ran to the end of the data
    // Values some layouts carry that the store does not keep yet.
    std::optional<float> altitude;    // metres (D150 to D155 carry whole metres)
    std::optional<float> depth;       // metres
    std::optional<float> temperature; // degrees Celsius
    bool new_segment = false;         // a track point's own new-segment flag
};

// The smallest data size of a waypoint layout (D100 to D110, D150 to D155,
// D400, D403, D450); 0 for a type without decoder.
std::size_t waypoint_layout_size(int type);
bool is_waypoint_layout(int type);
// The longest ident a waypoint layout carries: 6 for the fixed fields of the
// D100 family and D150, else the 15 characters of a stored ident.
std::size_t waypoint_ident_width(int type);
// Every waypoint layout and every track point layout the tables describe,
// for checks that walk them all.
std::vector<int> waypoint_layout_types();
std::vector<int> track_point_layout_types();

// The clock and counter the waypoint decoders use.
struct WaypointDecodeContext {
    uint16_t* spw_counter = nullptr;  // D105/D106 route point names SPWnnn
};

// Decodes the waypoint part of a waypoint, route point or proximity packet
// into record: ident, position, comment and what the layout
// carries. Sets date_text to the download time for the layouts without time
// (D110 keeps its own time when it has one). D105 and D106 set spw_flag. A D450 packet's waypoint fields start
// after its 16-bit index. The record is untouched unless the status is ok.
LayoutResult decode_waypoint_layout(CurrentRecord& current, int type, const PacketView& data,
                                    const WaypointDecodeContext& context,
                                    CurrentRecord& record);

// The proximity distance of a proximity layout into record.proximity_distance:
// D400 at 58, D403 at 60, D450 at 117; D101, D102 and D152 carry it in their
// waypoint part already. unknown_type for any other type.
LayoutResult decode_proximity_distance(int type, const PacketView& data, CurrentRecord& record);

// Route header D200, D201 or D202. route_number is the number of the last
// route header; D202 headers carry none and get that number plus one.
LayoutResult decode_route_header(int type, const PacketView& data, int& route_number, std::string& route_name);
// Route link D210 (between two route points; nothing of it is stored).
LayoutResult decode_route_link(int type, const PacketView& data);

// Track point D300, D301 or D302 into position and date_text of record;
// new_segment: the point's own new-segment flag.
LayoutResult decode_track_point_layout(CurrentRecord& current, int type, const PacketView& data, bool& new_segment,
                                       CurrentRecord& record);
// Track header D310, D311 or D312: the track's name (D311: its index).
LayoutResult decode_track_header(int type, const PacketView& data, std::string& name);

// date_text of record from a garmin time; 0 (and the "not known" time)
// means now.
void set_time_text(CurrentRecord& current, CurrentRecord& record, uint32_t seconds);

// Stored records separate their fields with ';' and every output is line
// based: in texts from a receiver ';' becomes ':' (as in the file readers)
// and control characters become blanks.
void make_text_storable(std::string& text);

// ---- Encoding -----------------------------------------------------------

// The largest data of a packet to send (the send buffer holds identifier and
// size before it).
inline constexpr std::size_t kMaxSendData = 253;
using SendData = std::array<uint8_t, kMaxSendData>;

// The fixed-width text rule: the text cut at the width; a shorter one is
// followed by one NUL and leaves the rest of the field as it is (the blank
// fill of the buffer).
void put_fixed_text(uint8_t* field, std::size_t width, std::string_view text);

// How a record goes out besides its own fields.
struct WaypointEncodeOptions {
    bool proximity = false;              // a proximity waypoint (its distance is sent)
    std::optional<float> altitude;       // when the store knows it
    std::optional<uint32_t> garmin_time; // D110: the record's time, when it has one
    uint16_t proximity_index = 0;        // D450: the proximity waypoint's index
};

// Encodes the current record in a waypoint layout into data, which the caller
// has filled with blanks. Returns the data size, 0 for a layout without
// encoder. Follows the tables of the upload: the padded ident, display and
// colour translations, class defaults, the fixed-width text rule.
std::size_t encode_waypoint_layout(int type, const CurrentRecord& record, const WaypointEncodeOptions& options,
                                   SendData& data);
// Adds the proximity distance of a proximity layout after the waypoint part
// of size `size`; returns the new size, or 0 for an unknown proximity type.
std::size_t encode_proximity_part(int type, float distance, std::size_t size, SendData& data);

// Route header D200, D201 or D202 (route_name upper-cased); 0 for another type.
std::size_t encode_route_header(int type, int route_number, std::string_view route_name, SendData& data);
// Route link D210 of class 3 (direct) with the user-waypoint subclass and an
// empty name.
std::size_t encode_route_link(int type, SendData& data);
// Track point D300, D301 or D302 (another type goes out as D300).
std::size_t encode_track_point_layout(int type, const CurrentRecord& record, uint32_t garmin_time, bool new_segment,
                                      std::optional<float> altitude, SendData& data);
// Track header D310, D311 or D312 named name (cut to the width receivers
// take), or with the segment number as its name when name is empty (D311:
// the segment number as its index); 0 for another type.
std::size_t encode_track_header(int type, int segment_number, SendData& data, std::string_view name = {});

}  // namespace tesk
