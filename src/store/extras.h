// What a record can carry beyond the fixed fields of the classic formats:
// the full name and comment, a description, links, a type, the symbol as the
// file named it, whether the record has a time at all, fractions of a second,
// the name and start of its track or route, and the values a fitness device
// or a receiver measures with each point. Every field is optional; a record
// without any of them is stored exactly as before.
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace tesk {

struct RecordLink {
    std::string url;
    std::string text;
    bool operator==(const RecordLink&) const = default;
};

inline constexpr double kNoValue = NAN;

struct RecordExtras {
    std::string name;         // the full name, when the ident holds less of it
    std::string comment;      // the full comment, when the record's comment is cut
    // The record's comment repeats its description or its name, for the
    // formats that have a comment only: the source had no comment of its own.
    bool comment_copied = false;
    std::string description;
    std::vector<RecordLink> links;
    std::string type;
    std::string symbol_name;  // the symbol as the file named it
    bool no_time = false;     // the record has no time: date_text holds a stand-in
    std::string fraction;     // digits after the second's decimal point, "" for none

    // Tracks: the first point of a new track (not only a new segment) carries
    // the track's name, description and type. Routes: the first point carries
    // the route's full name, description and type.
    bool new_track = false;
    std::string group_name;
    std::string group_description;
    std::string group_type;

    // The position as the file gave it, where the six decimals of a degree
    // the record keeps (a decimetre) lose part of it; degrees.
    double exact_latitude = kNoValue;
    double exact_longitude = kNoValue;

    // Measured with the point; NaN when not measured.
    double speed = kNoValue;          // metres per second
    double course = kNoValue;         // degrees true
    double heart_rate = kNoValue;     // beats per minute
    double cadence = kNoValue;        // revolutions per minute
    double power = kNoValue;          // watts
    double temperature = kNoValue;    // degrees Celsius
    double distance = kNoValue;       // metres from the start of the activity
    double satellites = kNoValue;     // satellites used in the fix
    double hdop = kNoValue;
    double vdop = kNoValue;
    double pdop = kNoValue;
    double geoid_separation = kNoValue;  // metres, geoid above the ellipsoid
    double fix = kNoValue;            // 2 (2D) or 3 (3D), or other receiver codes

    bool empty() const;
    void clear();
    bool operator==(const RecordExtras& other) const;
};

// into = from, the same result, cheaper where most texts are empty: those
// empty on both sides are left as they are.
void assign_extras(RecordExtras& into, const RecordExtras& from);

// Appends the extras to a stored record text: nothing when there are none,
// else a section that begins with kExtrasMark and holds no line break, no ';'
// and no '!', so that the fields before it read as they always did.
inline constexpr char kExtrasMark = '\x1e';
void append_extras(std::string& record, const RecordExtras& extras);

// Removes the extras section from a stored record text and decodes it into
// extras (which is cleared first). False, with extras cleared, when the text
// has none or the section is damaged.
bool take_extras(std::string& record, RecordExtras& extras);
// The same for a view: the record without its section.
std::string_view record_without_extras(std::string_view record);
std::string_view extras_section(std::string_view record);

// Sets the exact position of extras when the six decimals a record keeps
// do not hold the position given.
void keep_exact_position(RecordExtras& extras, double latitude, double longitude);
// The exact position of extras in place of a stored one, when it has one
// that rounds to it (a filter that moved the point leaves the stored one).
void use_exact_position(const RecordExtras& extras, double& latitude, double& longitude);

// Decodes the extras section of a stored record text into extras (cleared
// first); false when there is none or it is damaged.
bool read_extras(std::string_view record, RecordExtras& extras);

// The extras in a binary form for the program's own track temp file, read
// back by read_packed_extras into exactly the extras packed (the text form
// costs a print and a parse of every number). Empty extras pack to nothing.
void append_packed_extras(std::string& out, const RecordExtras& extras);
// The same written at out, which has packed_extras_room(extras) bytes of
// room (bytes past the end returned may be overwritten); the end of the
// packed form is returned.
std::size_t packed_extras_room(const RecordExtras& extras);
char* pack_extras_into(char* out, const RecordExtras& extras);
// Decodes a packed form into extras (cleared first); false, with extras
// cleared, when it is damaged.
bool read_packed_extras(std::string_view packed, RecordExtras& extras);

// Gives into what it lacks of from: empty texts, unmeasured values and no
// links. The fraction of a second, the symbol name, the exact position and
// the flags and names of a track or route start are left alone (they belong
// with other fields).
void fill_missing_extras(RecordExtras& into, const RecordExtras& from);

// Whether a stored record text is marked as having no time of its own (its
// date is a stand-in), without decoding its extras.
bool record_has_no_time(std::string_view record);

// The name a record stands for: the full name when it has one, else its ident.
std::string_view full_name(const RecordExtras& extras, std::string_view ident);

}  // namespace tesk
