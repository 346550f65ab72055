// Test helpers for Street Atlas files: a builder of file bytes (for the reader)
// and a parser of written files (for the writer). Both follow the file layout
// independently of the program's own code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tesk::sa_test {

// Angles are stored as 2^31 minus degrees times 8388607, cut to a whole number, so larger angles
// give smaller words: 0 gives 0x80000000 and 1 gives 0x7F800001. The 64-bit steps keep the
// subtraction from overflowing, and every angle within 180 degrees either way fits in 32 bits.
inline uint32_t word(double degrees) {
    return static_cast<uint32_t>(static_cast<uint64_t>((int64_t{1} << 31) - static_cast<int64_t>(degrees * 8388607.0)));
}
// The inverse of word(). The fraction cut off there is lost, so a round trip can differ by up to
// 1/8388607 of a degree.
inline double degrees(uint32_t w) { return static_cast<double>((int64_t{1} << 31) - int64_t{w}) / 8388607.0; }

// Each method appends to data and returns the object, so a file is written as one chain of calls
// in file order. Numbers go in low byte first.
class Bytes {
public:
    Bytes& u8(uint8_t v) {
        data.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    Bytes& zeros(std::size_t n) {
        data.append(n, '\0');
        return *this;
    }
    Bytes& raw(const std::string& s) {
        data += s;
        return *this;
    }
    // The length takes one byte, so the text may hold at most 255 bytes. At 256 the length written
    // would be 0.
    Bytes& short_text(const std::string& s) { return u8(static_cast<uint8_t>(s.size())).raw(s); }
    Bytes& long_text(const std::string& s) { return u32(static_cast<uint32_t>(s.size())).raw(s); }
    // Latitude and longitude words of a position (longitude stored west-positive).
    Bytes& position(double lat, double lon) { return u32(word(lat)).u32(word(-lon)); }

    // A header with the given version and item count; blocks filled with a marker.
    Bytes& header(uint16_t count, uint16_t version = 0x0100, uint8_t display_fill = 0) {
        u16(version).u32(0x1A2B3C4D).short_text("someone").position(45, -100).u16(7);
        data.append(134, static_cast<char>(display_fill));
        // The item count closes the header and is taken as given: the caller must append exactly
        // that many items after it.
        return u16(0x3FFF).zeros(8).u16(1).zeros(20).u16(count);
    }
    // The part common to all items: code, position, a number, flags and a name. The fields of the
    // particular kind follow it.
    Bytes& head(uint16_t code, double lat, double lon, const std::string& name = "") {
        return u16(code).position(lat, lon).u16(0).u16(0x8000).short_text(name);
    }
    Bytes& symbol(double lat, double lon, const std::string& label, uint16_t object = 46) {
        head(2, lat, lon).u16(object).u16(1).u16(2).u16(3).u16(4).u16(5);
        return short_text(label);
    }
    Bytes& map_text(double lat, double lon, const std::string& label) {
        return head(1, lat, lon, "name").zeros(4).short_text(label);
    }
    Bytes& note(double lat, double lon, const std::string& text) { return head(3, lat, lon).zeros(10).short_text(text); }
    Bytes& line(const std::vector<std::pair<double, double>>& points, int16_t colour = 3, int16_t width = 2,
                int16_t style = 1) {
        // The item's own position repeats the first point. A line without points is allowed and
        // gets 0, 0.
        head(7, points.empty() ? 0 : points[0].first, points.empty() ? 0 : points[0].second);
        // The casts keep the bit pattern, so a negative value reads back unchanged as a signed
        // 16-bit number.
        u16(static_cast<uint16_t>(colour)).u16(static_cast<uint16_t>(width)).u16(static_cast<uint16_t>(style));
        u16(static_cast<uint16_t>(points.size()));
        for (auto& [lat, lon] : points) position(lat, lon);
        return *this;
    }
    Bytes& area(const std::vector<std::pair<double, double>>& points, int16_t colour, int16_t width) {
        // Unlike line(), this reads points[0] unconditionally, so the list must not be empty.
        head(8, points[0].first, points[0].second).zeros(4);
        u16(static_cast<uint16_t>(colour)).u16(static_cast<uint16_t>(width)).zeros(6);
        u16(static_cast<uint16_t>(points.size()));
        for (auto& [lat, lon] : points) position(lat, lon);
        return *this;
    }
    Bytes& circle(double lat, double lon, double rim_lat, double rim_lon) {
        // After the head come eight 16-bit values, then the centre once more, then a point on the
        // rim.
        head(9, lat, lon).u16(1).u16(1).u16(2).u16(3).u16(0).u16(4).u16(1).u16(2);
        return position(lat, lon).position(rim_lat, rim_lon);
    }
    // A route-section point record: 28 bytes, 32 in .SA6 files.
    Bytes& point_record(double lat, double lon, bool sa6, int32_t sa6_value = 0) {
        // Longitude comes first here, the reverse of position(), and the pair is written twice: 16
        // bytes plus 12 zeros make 28, and the extra value makes 32.
        u32(word(-lon)).u32(word(lat)).u32(word(-lon)).u32(word(lat)).zeros(12);
        if (sa6) u32(static_cast<uint32_t>(sa6_value));
        return *this;
    }

    std::string data;
};

// A written Street Atlas file, parsed.
struct SaItem {
    uint16_t code = 0;
    double lat = 0, lon = 0;
    uint16_t number = 0, flags = 0;
    // Symbols.
    uint16_t object = 0;
    std::vector<int16_t> attributes;  // symbol: 5 values; line: colour, width, style; circle: 8 values
    std::string label;
    // Lines.
    std::vector<std::pair<double, double>> points;
    // Circles.
    double rim_lat = 0, rim_lon = 0;
};

struct SaSectionPoint {
    double lat = 0, lon = 0;
    std::string record;  // the raw point record
    std::string label;
    int32_t sa6_value = 0;
};

struct SaFile {
    uint16_t version = 0;
    std::string creator;
    // The centre is kept as raw words, while item positions are converted to degrees.
    uint32_t centre_lat = 0, centre_lon = 0;
    uint16_t magnitude = 0;
    std::string display;
    uint16_t grid = 0;
    std::string block;
    std::vector<SaItem> items;
    std::string section_header;
    bool has_route = false;
    std::string route_name;
    std::vector<SaSectionPoint> section;  // start, end, then the via points
    std::string rest;                     // bytes after the route section (or the items in .SA3)
    // Set only when the parse reaches its end without a short read. An unexpected item code
    // returns early and leaves it false.
    bool ok = false;
};

class Cursor {
public:
    // Only a reference is kept, so the string must outlive the cursor.
    explicit Cursor(const std::string& d) : d_(d) {}
    bool fail = false;
    std::size_t left() const { return d_.size() - o_; }
    // A read past the end sets fail, moves to the end and returns an empty string. fail is never
    // cleared, so callers can read several fields and check once.
    std::string take(std::size_t n) {
        if (n > left()) {
            fail = true;
            o_ = d_.size();
            return {};
        }
        std::string s = d_.substr(o_, n);
        o_ += n;
        return s;
    }
    uint64_t le(std::size_t n) {
        const std::string s = take(n);
        uint64_t v = 0;
        // Goes from the last byte to the first, since the low byte is stored first: 34 12 gives
        // 0x1234. A short read gives 0.
        for (std::size_t i = s.size(); i-- > 0;) v = (v << 8) | static_cast<uint8_t>(s[i]);
        return v;
    }
    uint16_t u16() { return static_cast<uint16_t>(le(2)); }
    int16_t i16() { return static_cast<int16_t>(le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(le(4)); }

private:
    const std::string& d_;
    std::size_t o_ = 0;
};

// kind: 3 to 6.
inline SaFile parse_sa(const std::string& data, int kind) {
    SaFile f;
    Cursor c(data);
    f.version = c.u16();
    c.take(4);
    f.creator = c.take(static_cast<uint8_t>(c.le(1)));
    f.centre_lat = c.u32();
    f.centre_lon = c.u32();
    f.magnitude = c.u16();
    f.display = c.take(134);
    c.u16();
    c.take(8);
    f.grid = c.u16();
    f.block = c.take(20);
    const uint16_t count = c.u16();
    // Checking fail stops a cut-off file from producing thousands of empty items when the count is
    // large.
    for (uint16_t i = 0; i < count && !c.fail; ++i) {
        SaItem it;
        it.code = c.u16();
        it.lat = degrees(c.u32());
        // Longitudes are stored west-positive, so the sign is turned to get east-positive degrees.
        it.lon = -degrees(c.u32());
        it.number = c.u16();
        it.flags = c.u16();
        c.take(static_cast<uint8_t>(c.le(1)));
        if (it.code == 2) {
            it.object = c.u16();
            for (int k = 0; k < 5; ++k) it.attributes.push_back(c.i16());
            it.label = c.take(static_cast<uint8_t>(c.le(1)));
        } else if (it.code == 7) {
            for (int k = 0; k < 3; ++k) it.attributes.push_back(c.i16());
            const int16_t n = c.i16();
            for (int k = 0; k < n && !c.fail; ++k) {
                // The latitude is read in a statement of its own because C++ does not fix the
                // order in which function arguments are evaluated, and the latitude word comes
                // first.
                const double la = degrees(c.u32());
                it.points.emplace_back(la, -degrees(c.u32()));
            }
        } else if (it.code == 9) {
            for (int k = 0; k < 8; ++k) it.attributes.push_back(c.i16());
            c.u32();
            c.u32();
            it.rim_lat = degrees(c.u32());
            it.rim_lon = -degrees(c.u32());
        } else {
            // Item lengths depend on the code, so after an unknown one the start of the next item
            // cannot be found and parsing stops.
            ADD_FAILURE() << "unexpected item code " << it.code;
            return f;
        }
        f.items.push_back(it);
    }
    if (kind != 3) {
        f.section_header = c.take(44);
        const std::size_t record = kind == 6 ? 32 : 28;
        auto point = [&](SaSectionPoint& p) {
            p.record = c.take(record);
            Cursor r(p.record);
            p.lon = -degrees(r.u32());
            p.lat = degrees(r.u32());
            if (kind == 6) {
                // Two words are already read, so skipping 20 bytes reaches offset 28, where the
                // last four bytes of the 32-byte record hold the value.
                r.take(20);
                p.sa6_value = static_cast<int32_t>(r.u32());
            }
        };
        auto text = [&] { return c.take(c.u32()); };
        SaSectionPoint start;
        point(start);
        // Four zero bytes at the start mean that there is no route. A real record begins with its
        // longitude word, which would be 0 only at about 256 degrees, outside any valid longitude.
        if (start.record.substr(0, 4) != std::string(4, '\0')) {
            f.has_route = true;
            f.route_name = text();
            start.label = text();
            f.section.push_back(start);
            SaSectionPoint end;
            point(end);
            end.label = text();
            EXPECT_EQ(text(), "");
            f.section.push_back(end);
            const uint32_t vias = c.u32();
            for (uint32_t k = 0; k < vias && !c.fail; ++k) {
                SaSectionPoint v;
                point(v);
                v.label = text();
                EXPECT_EQ(text(), "");
                f.section.push_back(v);
            }
            EXPECT_EQ(c.take(12), std::string(12, '\0'));
        } else {
            // Without a route the section fills a fixed 88 bytes after its header: 28 + 60, or 32
            // + 56 for kind 6.
            EXPECT_EQ(c.take(88 - record), std::string(88 - record, '\0'));
        }
    }
    f.rest = c.take(c.left());
    f.ok = !c.fail;
    return f;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, which parse_sa then reports through ok = false.
inline std::string read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace tesk::sa_test
