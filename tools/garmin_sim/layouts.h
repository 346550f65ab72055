// The record layouts of the simulated receiver, written from Garmin's
// published data types and kept apart from tesk's own code, so that the
// simulator checks tesk instead of repeating it. A record is written as a
// data type and its fields by name:
//
//   D103 ident=AB lat=45.5 lon=-90.25 cmnt="BY THE LAKE" smbl=18 dspl=2
//
// Texts with blanks are quoted ("\"" and "\\" escape a quote and a
// backslash, \xNN any byte); positions are degrees; times are
// YYYY-MM-DDTHH:MM:SSZ (UTC), a number of seconds since 1989-12-31, or
// "unknown"; byte fields (subclass) are hexadecimal. Fields not given take the
// receiver's defaults (blanks for fixed texts, 1.0e25 for unknown floats).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace garmin_sim {

enum class RecordKind { waypoint, route_header, route_waypoint, route_link, track_header, track_point, proximity };

// The data type the receiver uses for each kind of record; -1 for none.
struct DataTypes {
    int waypoint = -1;
    int route_header = -1;
    int route_waypoint = -1;
    int route_link = -1;
    int track_header = -1;
    int track_point = -1;
    int proximity = -1;
    int of(RecordKind kind) const;
};

// The data types of a protocol array ("A100", "D108", "A201", "D202", ...).
DataTypes types_from_protocols(const std::vector<std::string>& protocols);
// "waypoint=103 route_header=201 route_waypoint=103 track_point=300 ...".
bool parse_types(const std::string& text, DataTypes& types, std::string& error);

// Packet identifier of a kind of record under link protocol 1 or 2 (0: none).
uint8_t record_pid(RecordKind kind, int link_protocol);
// The kind a received record identifier stands for.
bool kind_of_pid(uint8_t pid, int link_protocol, RecordKind& kind);
// The kind a data type has in a records-file list ("waypoints", "routes",
// "track", "proximity").
bool kind_in_list(const std::string& list, int type, RecordKind& kind);

using FieldValues = std::vector<std::pair<std::string, std::string>>;
// Splits "name=value name=\"quoted value\"" into its fields.
bool parse_fields(const std::string& text, FieldValues& fields, std::string& error);

bool has_layout(int type);
// Packet data of a record of data type `type` from its fields.
bool encode_record(int type, const FieldValues& fields, std::vector<uint8_t>& data, std::string& error);
// The fields of packet data as text, "D103 ident=\"AB    \" lat=..." (fixed
// texts are shown whole, a NUL as \x00). False when the data is too short
// for the layout.
bool decode_record(int type, const std::vector<uint8_t>& data, std::string& text);

// A record line of the records file after its list name ("D103 ident=AB
// ..."): its kind and packet data.
bool parse_record_line(const std::string& list, const std::string& text, RecordKind& kind,
                       std::vector<uint8_t>& data, std::string& error);
// Whether a records-file line gives a data type and fields rather than hex bytes.
bool is_field_line(const std::string& text);

// One received packet of an upload as a line of the uploads file:
// "records 3", "end 7", "<list> D<type> <fields>" (the list of the records
// file, so that an uploads file loads as records again), or "packet" with the
// identifier and data in hexadecimal when the packet has no layout here.
std::string describe_upload(uint8_t pid, const std::vector<uint8_t>& data, int link_protocol,
                            const DataTypes& types);

}  // namespace garmin_sim
