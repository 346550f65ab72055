// The map-symbol attribute options -w, -t, -r and -p (also used by in-file
// option lines). Bad values are reported and ignored; the run goes on.
#pragma once

#include <string>
#include <string_view>

namespace tesk {

struct CurrentRecord;

// The value words of the attribute options, each one table of names: the
// options read them, the text writer prints them in its "!" lines.
enum class AttributeWords { colour, size, alignment, width, style, yes_no };

// The code of an upper-case value word, or -1. Words are recognised by their
// deciding letters, so that both the short forms of the command line and the
// names the text writer prints ("black", "vl", "ha", "*h") are understood;
// label positions must match whole.
int attribute_code(AttributeWords words, std::string_view text);
// The name of a code as the text writer prints it; a code outside the table
// is printed as its number, which the options report when it is read back.
std::string attribute_name(AttributeWords words, int code);

void parse_w(CurrentRecord& current, std::string_view argument);
// -t (a track line) and -r (a route line) share one parser.
enum class LineOption { track, route };
void parse_line(CurrentRecord& current, std::string_view argument, LineOption option);
void parse_p(CurrentRecord& current, std::string_view argument);

}  // namespace tesk
