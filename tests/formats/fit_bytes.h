// FIT files built byte by byte for the tests: a header, definition and data
// messages of either byte order, and the file CRC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/fit_decode.h"

namespace tesk::fit_test {

struct Field {
    uint8_t number, size, base;
};

class FitBytes {
public:
    // A definition of local type local for message global; dev_sizes are the
    // sizes of developer fields that follow the fields.
    FitBytes& define(uint8_t local, uint16_t global, const std::vector<Field>& fields, bool big_endian = false,
                     const std::vector<uint8_t>& dev_sizes = {}) {
        data_.push_back(static_cast<char>(0x40 | (dev_sizes.empty() ? 0 : 0x20) | local));
        data_.push_back(0);
        data_.push_back(big_endian ? 1 : 0);
        put(global, 2, big_endian);
        data_.push_back(static_cast<char>(fields.size()));
        for (const Field& f : fields) {
            data_.push_back(static_cast<char>(f.number));
            data_.push_back(static_cast<char>(f.size));
            data_.push_back(static_cast<char>(f.base));
        }
        if (!dev_sizes.empty()) {
            data_.push_back(static_cast<char>(dev_sizes.size()));
            for (std::size_t i = 0; i < dev_sizes.size(); ++i) {
                data_.push_back(static_cast<char>(i));
                data_.push_back(static_cast<char>(dev_sizes[i]));
                data_.push_back(0);
            }
        }
        return *this;
    }
    // A data message header (normal, or compressed with a time offset).
    FitBytes& data(uint8_t local) {
        data_.push_back(static_cast<char>(local));
        return *this;
    }
    FitBytes& compressed(uint8_t local, uint8_t offset) {
        data_.push_back(static_cast<char>(0x80 | (local << 5) | (offset & 0x1F)));
        return *this;
    }
    FitBytes& value(uint64_t v, int size, bool big_endian = false) {
        put(v, size, big_endian);
        return *this;
    }
    FitBytes& text(const std::string& s, std::size_t size) {
        std::string field = s;
        field.resize(size, '\0');
        data_ += field;
        return *this;
    }
    FitBytes& raw(const std::string& bytes) {
        data_ += bytes;
        return *this;
    }
    // The whole file: a 14-byte header with its CRC (or a 12-byte one), the
    // messages and the file CRC (spoiled when good_crc is false).
    std::string file(bool header14 = true, bool good_crc = true) const {
        std::string out;
        out.push_back(static_cast<char>(header14 ? 14 : 12));
        out.push_back(0x20);
        out += std::string("\x54\x08", 2);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(data_.size() >> (8 * i)));
        out += ".FIT";
        if (header14) {
            const uint16_t crc = fit_crc16(0, out.data(), 12);
            out.push_back(static_cast<char>(crc));
            out.push_back(static_cast<char>(crc >> 8));
        }
        out += data_;
        uint16_t crc = fit_crc16(0, out.data(), out.size());
        if (!good_crc) crc ^= 0x5A5A;
        out.push_back(static_cast<char>(crc));
        out.push_back(static_cast<char>(crc >> 8));
        return out;
    }

private:
    void put(uint64_t v, int size, bool big_endian) {
        for (int i = 0; i < size; ++i)
            data_.push_back(static_cast<char>(v >> (8 * (big_endian ? size - 1 - i : i))));
    }
    std::string data_;
};

inline uint32_t semicircles(double degrees) {
    return static_cast<uint32_t>(static_cast<int32_t>(degrees * (2147483648.0 / 180.0)));
}

constexpr uint8_t kEnum = 0x00, kUint8 = 0x02, kUint16 = 0x84, kSint32 = 0x85, kUint32 = 0x86, kString = 0x07;

}  // namespace tesk::fit_test
