// The fixed fields of a stored record after its position, in the order they
// are stored: one table that both the encoding (the push operations) and the
// decoding (for the writers) walk, so that the two can never drift apart.
// Before these fields come the record name, the date and the position; after
// them the altitude and the extras.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "store/record.h"

namespace tesk {

// Which stored records hold a field.
enum StoredIn : uint8_t {
    kInWaypoint = 1,
    kInRoutePoint = 2,
    kInProximity = 4,
    kInTrackPoint = 8,
};

// How a field is kept beyond its value.
enum StoredRule : uint8_t {
    kPlain = 0,
    kZeroWhenMissing = 1,  // a record that ends before the field reads it as 0
    kOnlySpw = 2,          // held only by records whose ident begins with "SPW"
    kOutputCharset = 4,    // text converted to the output's character set when decoded
    kCommentWhenMissing = 8,  // a record that ends before the field reads the comment
    kDateText = 16,        // a date text: its calendar fields follow it when decoded
};

enum class StoredType : uint8_t { small, byte, whole, real, text, subclass };

struct StoredField {
    uint8_t in;     // StoredIn bits
    StoredType type;
    uint8_t rules;  // StoredRule bits
    int16_t CurrentRecord::*small = nullptr;
    uint8_t CurrentRecord::*byte = nullptr;
    int32_t CurrentRecord::*whole = nullptr;
    float CurrentRecord::*real = nullptr;
    std::string CurrentRecord::*text = nullptr;
    std::array<uint8_t, 13> CurrentRecord::*subclass = nullptr;
};

std::span<const StoredField> stored_fields();
// The fields, in the same order, that a record of one kind holds (in: one
// StoredIn bit), so that the walk over a record visits only its own.
std::span<const StoredField> stored_fields_of(uint8_t in);

}  // namespace tesk
