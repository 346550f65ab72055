// The readers of the tagged formats (GPX, KML, TCX) gather the text of one
// element at a time into a string they name. Expat hands text over only while
// an element is being gathered (the blanks between elements are not wanted),
// and a text is kept to kMaxElementText bytes, so that no element can make the
// reader's memory grow.
#pragma once

#include <expat.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tesk {

inline constexpr std::size_t kMaxElementText = 4096;

// The blanks XML allows between words and around a value.
inline bool is_xml_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The local name of an element, after a namespace prefix ("gx:Track" is
// "Track"); the length and the last colon are found with the library's
// word-at-a-time searches.
inline std::string_view xml_local_name(const char* name) {
    const std::size_t length = std::strlen(name);
    const auto* colon = static_cast<const char*>(memrchr(name, ':', length));
    if (!colon) return {name, length};
    return {colon + 1, static_cast<std::size_t>(name + length - colon - 1)};
}

template <class Tag>
struct XmlTagName {
    std::string_view name;
    Tag tag;
};

// The tags a reader acts on, by local name: a hash table made at compile
// time, keyed on the length and the first and last characters, so that each
// element of a file costs one compare or two whatever the number of names.
template <class Tag, std::size_t N>
class XmlTagTable {
public:
    constexpr XmlTagTable(const XmlTagName<Tag> (&names)[N], Tag other) : other_(other) {
        static_assert(2 * N <= kSlots, "the table needs free slots to end its searches");
        for (XmlTagName<Tag>& slot : slots_) slot = {{}, other};
        for (const XmlTagName<Tag>& name : names) {
            std::size_t i = slot_of(name.name);
            while (!slots_[i].name.empty()) i = (i + 1) % kSlots;
            slots_[i] = name;
        }
    }

    // The tag of a local name; other for a name not in the table.
    Tag find(std::string_view local) const {
        if (local.empty()) return other_;
        for (std::size_t i = slot_of(local);; i = (i + 1) % kSlots) {
            const XmlTagName<Tag>& slot = slots_[i];
            if (slot.name.empty()) return other_;
            if (slot.name.size() == local.size() && std::memcmp(slot.name.data(), local.data(), local.size()) == 0)
                return slot.tag;
        }
    }

private:
    static constexpr std::size_t kSlots = 128;
    static constexpr std::size_t slot_of(std::string_view name) {
        return (name.size() * 37 + static_cast<unsigned char>(name.front()) * 5 +
                static_cast<unsigned char>(name.back())) % kSlots;
    }
    XmlTagName<Tag> slots_[kSlots]{};
    Tag other_;
};

struct XmlElementText {
    std::string* target = nullptr;  // where the text goes; nullptr: none is gathered
    std::size_t depth = 0;          // elements open while inside the gathered one
};

// Appends text to target, up to kMaxElementText bytes in all.
inline void append_element_text(std::string& target, const XML_Char* text, int length) {
    if (target.size() >= kMaxElementText) return;
    const std::size_t room = kMaxElementText - target.size();
    target.append(text, static_cast<std::size_t>(length) < room ? static_cast<std::size_t>(length) : room);
}

// The character-data handler of a reader whose XmlElementText is its member
// element_text.
template <class Reader>
void XMLCALL gather_element_text(void* data, const XML_Char* text, int length) {
    XmlElementText& gathered = static_cast<Reader*>(data)->element_text;
    if (gathered.target) append_element_text(*gathered.target, text, length);
}

// Gathers the text of the element that is opening (open_depth elements are
// open around it) into target, emptied first, through handler.
inline void begin_element_text(XML_Parser parser, XmlElementText& gathered, std::string* target,
                               std::size_t open_depth, XML_CharacterDataHandler handler) {
    target->clear();
    gathered.target = target;
    gathered.depth = open_depth + 1;
    XML_SetCharacterDataHandler(parser, handler);
}

// At the end of an element (open_depth elements open, the ending one
// included): the gathering stops when it is the gathered element.
inline void end_element_text(XML_Parser parser, XmlElementText& gathered, std::size_t open_depth) {
    if (!gathered.target || gathered.depth != open_depth) return;
    gathered.target = nullptr;
    XML_SetCharacterDataHandler(parser, nullptr);
}

}  // namespace tesk
