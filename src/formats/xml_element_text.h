// The readers of the tagged formats (GPX, KML, TCX) gather the text of one
// element at a time into a string they name. Expat hands text over only while
// an element is being gathered (the blanks between elements are not wanted),
// and a text is kept to kMaxElementText bytes, so that no element can make the
// reader's memory grow.
#pragma once

#include <expat.h>

#include <cstddef>
#include <string>

namespace tesk {

inline constexpr std::size_t kMaxElementText = 4096;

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
