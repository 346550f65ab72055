// GPX 1.1 files (and GPX 1.0 on input): waypoints, routes and tracks as XML,
// the exchange format of today's mapping software and receivers.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Expat's parser (expat.h), named here without its header.
struct XML_ParserStruct;

namespace tesk {

// Reads run.input_file (parsed as a stream, so a track of any length takes
// no more memory than a short one): every wpt becomes a waypoint, every rte
// a route whose points are also waypoints, every trkseg a track segment.
// A file that is not well-formed is reported with the parser's message, line
// and column; what was read before the fault stays in the store.
void read_gpx();
// Writes the stores to run.current_output_name as GPX 1.1.
void write_gpx();

// True when the file's root element is gpx (any namespace prefix). Reads from
// the current position; the caller rewinds.
bool root_element_is_gpx(std::FILE* file);
// The local name (without a namespace prefix) of the file's root element, or
// "" when the file is no XML. Reads from the current position; the caller
// rewinds.
std::string xml_root_element(std::FILE* file);

// Passes over blanks before the XML declaration (which the XML parser
// refuses anywhere but at the very start), leaving the file at the '<'.
void skip_leading_blanks(std::FILE* file);

// A whole XML text as a number; blanks around it allowed, nothing else.
bool xml_number(std::string_view text, double& value);

// How feeding a file to an XML parser ended.
enum class XmlParse { complete, wrong_root, damaged };
// Feeds the open file to the parser in chunks. A fault is reported as
// "<format> file 'name' is damaged at line L, column C: <parser's message>";
// when the handlers stopped the parser at a root element of another name
// (wrong_root not empty), as "Not a <format> file: 'name' (its root element
// is <wrong_root>)".
XmlParse parse_xml_file(XML_ParserStruct* parser, std::FILE* file, const char* format, const std::string& wrong_root);

// An element with its text on one line: indent<tag>text</tag>.
void append_element(std::string& out, const char* indent, const char* tag, std::string_view text);

// Text and attribute values escaped for XML; bytes that are not UTF-8 are
// taken as Latin-1 and control characters become blanks.
void append_xml_text(std::string& out, std::string_view text);

// A GPX time ("2000-03-07T14:05:09Z", fractions and zone offsets allowed;
// no zone is UTC) as the date text of the same UTC second, fractions dropped.
// False for anything else.
bool gpx_time_to_date_text(std::string_view text, std::string& date_text);

// Forgets what the GPX reader keeps between points (start of a run, tests).
void reset_gpx_state();

}  // namespace tesk
