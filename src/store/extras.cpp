#include "store/extras.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tesk {

namespace {

constexpr char kFieldEnd = '\x1f';

// One field of the section: its key and where it lives. A single table
// serves both the encoding and the decoding.
struct ExtraField {
    char key;
    std::string RecordExtras::*text = nullptr;
    double RecordExtras::*number = nullptr;
    bool RecordExtras::*flag = nullptr;
};

constexpr ExtraField kFields[] = {
    {'n', &RecordExtras::name},
    {'c', &RecordExtras::comment},
    {'C', nullptr, nullptr, &RecordExtras::comment_copied},
    {'d', &RecordExtras::description},
    {'y', &RecordExtras::type},
    {'s', &RecordExtras::symbol_name},
    {'0', nullptr, nullptr, &RecordExtras::no_time},
    {'f', &RecordExtras::fraction},
    {'K', nullptr, nullptr, &RecordExtras::new_track},
    {'G', &RecordExtras::group_name},
    {'D', &RecordExtras::group_description},
    {'Y', &RecordExtras::group_type},
    {'v', nullptr, &RecordExtras::speed},
    {'o', nullptr, &RecordExtras::course},
    {'h', nullptr, &RecordExtras::heart_rate},
    {'a', nullptr, &RecordExtras::cadence},
    {'p', nullptr, &RecordExtras::power},
    {'t', nullptr, &RecordExtras::temperature},
    {'m', nullptr, &RecordExtras::distance},
    {'S', nullptr, &RecordExtras::satellites},
    {'H', nullptr, &RecordExtras::hdop},
    {'V', nullptr, &RecordExtras::vdop},
    {'P', nullptr, &RecordExtras::pdop},
    {'g', nullptr, &RecordExtras::geoid_separation},
    {'x', nullptr, &RecordExtras::fix},
    {'j', nullptr, &RecordExtras::exact_latitude},
    {'k', nullptr, &RecordExtras::exact_longitude},
};
// Links repeat: each url field starts a link, the text field after it names it.
constexpr char kLinkUrl = 'L';
constexpr char kLinkText = 'l';

// Bytes that would end the record or split its fields are written as %XX.
bool needs_escape(char c) {
    return c == '%' || c == ';' || c == '!' || c == '\n' || c == '\r' || c == kExtrasMark || c == kFieldEnd ||
           c == '\0';
}

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        if (needs_escape(c)) {
            const auto u = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool unescape(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

void append_field(std::string& out, char key, std::string_view value) {
    out += key;
    append_escaped(out, value);
    out += kFieldEnd;
}

void append_number(std::string& out, char key, double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out += key;
    out.append(buffer, result.ptr);
    out += kFieldEnd;
}

bool decode_section(std::string_view section, RecordExtras& extras) {
    std::string value;
    while (!section.empty()) {
        const std::size_t end = section.find(kFieldEnd);
        if (end == std::string_view::npos || end == 0) return false;
        const char key = section[0];
        const std::string_view raw = section.substr(1, end - 1);
        section.remove_prefix(end + 1);
        if (key == kLinkUrl || key == kLinkText) {
            if (!unescape(raw, value)) return false;
            if (key == kLinkUrl)
                extras.links.push_back({value, {}});
            else if (!extras.links.empty())
                extras.links.back().text = value;
            continue;
        }
        const ExtraField* field = nullptr;
        for (const ExtraField& f : kFields)
            if (f.key == key) field = &f;
        if (!field) continue;  // a key this build does not know is passed over
        if (field->text) {
            if (!unescape(raw, extras.*(field->text))) return false;
        } else if (field->number) {
            double number = 0;
            const auto result = std::from_chars(raw.data(), raw.data() + raw.size(), number);
            if (result.ec != std::errc() || result.ptr != raw.data() + raw.size()) return false;
            extras.*(field->number) = number;
        } else {
            extras.*(field->flag) = true;
        }
    }
    return true;
}

// The members of the field table by kind, for the checks every stored record
// passes through: a walk over the table itself costs more than the rest of a
// track point's storing.
template <typename Member, Member ExtraField::*kind>
constexpr std::size_t count_fields() {
    std::size_t n = 0;
    for (const ExtraField& f : kFields)
        if (f.*kind) ++n;
    return n;
}
template <typename Member, Member ExtraField::*kind>
constexpr auto fields_of_kind() {
    std::array<Member, count_fields<Member, kind>()> members{};
    std::size_t n = 0;
    for (const ExtraField& f : kFields)
        if (f.*kind) members[n++] = f.*kind;
    return members;
}
using TextMember = std::string RecordExtras::*;
using NumberMember = double RecordExtras::*;
using FlagMember = bool RecordExtras::*;
constexpr auto kTextFields = fields_of_kind<TextMember, &ExtraField::text>();
constexpr auto kNumberFields = fields_of_kind<NumberMember, &ExtraField::number>();
constexpr auto kFlagFields = fields_of_kind<FlagMember, &ExtraField::flag>();

// Calls f with each member of fields, the member a constant of its call:
// the walk is unrolled and every member reached at a fixed offset, which
// the checks every stored track point passes through need (a loop over the
// member pointers costs several times more).
template <const auto& fields, typename F>
[[gnu::always_inline]] inline void each_member(F&& f) {
    [&f]<std::size_t... I>(std::index_sequence<I...>) {
        (f(std::integral_constant<std::size_t, I>(), fields[I]), ...);
    }(std::make_index_sequence<fields.size()>());
}

}  // namespace

// In place: the texts keep their storage for the next record.
void RecordExtras::clear() {
    each_member<kTextFields>([this](auto, TextMember m) { (this->*m).clear(); });
    each_member<kNumberFields>([this](auto, NumberMember m) { this->*m = kNoValue; });
    each_member<kFlagFields>([this](auto, FlagMember m) { this->*m = false; });
    links.clear();
}

bool RecordExtras::empty() const {
    bool any = !links.empty();
    each_member<kTextFields>([this, &any](auto, TextMember m) { any |= !(this->*m).empty(); });
    each_member<kNumberFields>([this, &any](auto, NumberMember m) { any |= !std::isnan(this->*m); });
    each_member<kFlagFields>([this, &any](auto, FlagMember m) { any |= this->*m; });
    return !any;
}

void assign_extras(RecordExtras& into, const RecordExtras& from) {
    // Texts and links that are empty on both sides (nearly all of them, for
    // a track point) are not touched.
    each_member<kTextFields>([&into, &from](auto, TextMember m) {
        if (!(into.*m).empty() || !(from.*m).empty()) into.*m = from.*m;
    });
    each_member<kNumberFields>([&into, &from](auto, NumberMember m) { into.*m = from.*m; });
    each_member<kFlagFields>([&into, &from](auto, FlagMember m) { into.*m = from.*m; });
    if (!into.links.empty() || !from.links.empty()) into.links = from.links;
}

bool RecordExtras::operator==(const RecordExtras& other) const {
    for (const ExtraField& f : kFields) {
        if (f.text && this->*(f.text) != other.*(f.text)) return false;
        if (f.number) {
            const double a = this->*(f.number), b = other.*(f.number);
            if (!(a == b || (std::isnan(a) && std::isnan(b)))) return false;
        }
        if (f.flag && this->*(f.flag) != other.*(f.flag)) return false;
    }
    return links == other.links;
}

void append_extras(std::string& record, const RecordExtras& extras) {
    if (extras.empty()) return;
    record += kExtrasMark;
    for (const ExtraField& f : kFields) {
        if (f.text && !(extras.*(f.text)).empty()) append_field(record, f.key, extras.*(f.text));
        if (f.number && !std::isnan(extras.*(f.number))) append_number(record, f.key, extras.*(f.number));
        if (f.flag && extras.*(f.flag)) append_field(record, f.key, {});
    }
    for (const RecordLink& link : extras.links) {
        append_field(record, kLinkUrl, link.url);
        if (!link.text.empty()) append_field(record, kLinkText, link.text);
    }
}

std::string_view record_without_extras(std::string_view record) {
    const std::size_t mark = record.find(kExtrasMark);
    return mark == std::string_view::npos ? record : record.substr(0, mark);
}

std::string_view extras_section(std::string_view record) {
    const std::size_t mark = record.find(kExtrasMark);
    return mark == std::string_view::npos ? std::string_view() : record.substr(mark);
}

bool take_extras(std::string& record, RecordExtras& extras) {
    extras.clear();
    const std::size_t mark = record.find(kExtrasMark);
    if (mark == std::string::npos) return false;
    const bool ok = decode_section(std::string_view(record).substr(mark + 1), extras);
    record.resize(mark);
    if (!ok) extras.clear();
    return ok;
}

bool record_has_no_time(std::string_view record) {
    const std::string_view section = extras_section(record);
    if (section.empty()) return false;
    // The field is its key and an empty value; values escape kFieldEnd, so
    // the key can only stand right after the mark or the end of a field.
    static constexpr char kField[] = {kFieldEnd, '0', kFieldEnd};
    const std::string_view field(kField, sizeof kField);
    return section.substr(1, 2) == field.substr(1) || section.find(field) != std::string_view::npos;
}

namespace {

// What a stored position keeps of a degree: six decimals.
double stored_degrees(double degrees) { return std::round(degrees * 1e6) / 1e6; }

}  // namespace

void keep_exact_position(RecordExtras& extras, double latitude, double longitude) {
    if (stored_degrees(latitude) == latitude && stored_degrees(longitude) == longitude) return;
    extras.exact_latitude = latitude;
    extras.exact_longitude = longitude;
}

void use_exact_position(const RecordExtras& extras, double& latitude, double& longitude) {
    if (std::isnan(extras.exact_latitude) || std::isnan(extras.exact_longitude)) return;
    if (std::fabs(extras.exact_latitude - latitude) > 6e-7 || std::fabs(extras.exact_longitude - longitude) > 6e-7)
        return;
    latitude = extras.exact_latitude;
    longitude = extras.exact_longitude;
}

std::string_view full_name(const RecordExtras& extras, std::string_view ident) {
    return extras.name.empty() ? ident : std::string_view(extras.name);
}

bool read_extras(std::string_view record, RecordExtras& extras) {
    extras.clear();
    const std::string_view section = extras_section(record);
    if (section.empty()) return false;
    const bool ok = decode_section(section.substr(1), extras);
    if (!ok) extras.clear();
    return ok;
}

namespace {

// The head of a packed form: one bit for each number, text and flag present
// (in the order of the field table), and the number of links. The numbers
// follow as their bytes, then each text and each link's url and text as a
// length and its bytes.
struct PackedHead {
    uint32_t numbers = 0;
    uint16_t texts = 0;
    uint8_t flags = 0;
    uint8_t spare = 0;
    uint32_t links = 0;
};
static_assert(kNumberFields.size() <= 32 && kTextFields.size() <= 16 && kFlagFields.size() <= 8);

char* put_packed_text(char* out, std::string_view text) {
    const auto length = static_cast<uint32_t>(text.size());
    std::memcpy(out, &length, sizeof length);
    std::memcpy(out + sizeof length, text.data(), text.size());
    return out + sizeof length + text.size();
}

// Reads what put_packed_text wrote from the front of packed.
bool take_packed_text(std::string_view& packed, std::string& text) {
    uint32_t length = 0;
    if (packed.size() < sizeof length) return false;
    std::memcpy(&length, packed.data(), sizeof length);
    packed.remove_prefix(sizeof length);
    if (packed.size() < length) return false;
    text.assign(packed.data(), length);
    packed.remove_prefix(length);
    return true;
}

}  // namespace

std::size_t packed_extras_room(const RecordExtras& extras) {
    // Room for a length of every text, present or not: no test for each.
    std::size_t room = sizeof(PackedHead) + kNumberFields.size() * sizeof(double) + kTextFields.size() * sizeof(uint32_t);
    each_member<kTextFields>([&](auto, TextMember m) { room += (extras.*m).size(); });
    for (const RecordLink& link : extras.links) room += 2 * sizeof(uint32_t) + link.url.size() + link.text.size();
    return room;
}

char* pack_extras_into(char* out, const RecordExtras& extras) {
    PackedHead head;
    // Mostly none or few of the fields are present: a test each is the least.
    char* p = out + sizeof head;
    uint32_t numbers = 0;
    each_member<kNumberFields>([&](auto i, NumberMember m) {
        const double value = extras.*m;
        if (std::isnan(value)) return;
        std::memcpy(p, &value, sizeof value);
        p += sizeof value;
        numbers |= uint32_t{1} << i();
    });
    unsigned texts = 0;
    each_member<kTextFields>([&](auto i, TextMember m) {
        if (!(extras.*m).empty()) texts |= 1u << i();
    });
    unsigned flags = 0;
    each_member<kFlagFields>([&](auto i, FlagMember m) {
        if (extras.*m) flags |= 1u << i();
    });
    if (numbers == 0 && texts == 0 && flags == 0 && extras.links.empty()) return out;
    head.numbers = numbers;
    head.texts = static_cast<uint16_t>(texts);
    head.flags = static_cast<uint8_t>(flags);
    head.links = static_cast<uint32_t>(extras.links.size());
    std::memcpy(out, &head, sizeof head);
    if (texts != 0) {
        each_member<kTextFields>([&](auto i, TextMember m) {
            if (texts & (1u << i())) p = put_packed_text(p, extras.*m);
        });
    }
    for (const RecordLink& link : extras.links) {
        p = put_packed_text(p, link.url);
        p = put_packed_text(p, link.text);
    }
    return p;
}

void append_packed_extras(std::string& out, const RecordExtras& extras) {
    const std::size_t at = out.size();
    out.resize(at + packed_extras_room(extras));
    out.resize(static_cast<std::size_t>(pack_extras_into(out.data() + at, extras) - out.data()));
}

bool read_packed_extras(std::string_view packed, RecordExtras& extras) {
    extras.clear();
    if (packed.empty()) return true;
    PackedHead head;
    if (packed.size() < sizeof head) return false;
    std::memcpy(&head, packed.data(), sizeof head);
    packed.remove_prefix(sizeof head);
    const bool known = (head.numbers >> kNumberFields.size()) == 0 && (head.texts >> kTextFields.size()) == 0 &&
                       (head.flags >> kFlagFields.size()) == 0;
    // Only the fields present are visited, from the lowest bit up.
    bool ok = known;
    for (uint32_t bits = ok ? head.numbers : 0; bits != 0; bits &= bits - 1) {
        if (packed.size() < sizeof(double)) {
            ok = false;
            break;
        }
        std::memcpy(&(extras.*kNumberFields[std::countr_zero(bits)]), packed.data(), sizeof(double));
        packed.remove_prefix(sizeof(double));
    }
    for (unsigned bits = ok ? head.texts : 0u; ok && bits != 0; bits &= bits - 1)
        ok = take_packed_text(packed, extras.*kTextFields[std::countr_zero(bits)]);
    for (unsigned bits = ok ? head.flags : 0u; bits != 0; bits &= bits - 1)
        extras.*kFlagFields[std::countr_zero(bits)] = true;
    // Every link takes at least the two lengths: a count beyond what is left is damage.
    if (ok && head.links > packed.size() / (2 * sizeof(uint32_t))) ok = false;
    for (uint32_t i = 0; ok && i < head.links; ++i) {
        RecordLink& link = extras.links.emplace_back();
        ok = take_packed_text(packed, link.url) && take_packed_text(packed, link.text);
    }
    if (!ok || !packed.empty()) {
        extras.clear();
        return false;
    }
    return true;
}

void fill_missing_extras(RecordExtras& into, const RecordExtras& from) {
    for (const ExtraField& f : kFields) {
        // The time, the symbol and the track or route a record begins go
        // with fields outside the extras: the caller decides on those.
        if (f.flag || f.text == &RecordExtras::fraction || f.text == &RecordExtras::symbol_name) continue;
        if (f.text == &RecordExtras::group_name || f.text == &RecordExtras::group_description ||
            f.text == &RecordExtras::group_type)
            continue;
        // An exact position is that of its own record's position.
        if (f.number == &RecordExtras::exact_latitude || f.number == &RecordExtras::exact_longitude) continue;
        if (f.text && (into.*(f.text)).empty()) into.*(f.text) = from.*(f.text);
        if (f.number && std::isnan(into.*(f.number))) into.*(f.number) = from.*(f.number);
    }
    if (into.links.empty()) into.links = from.links;
}

}  // namespace tesk
