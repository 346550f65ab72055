// The map-symbol attribute options -w, -t, -r and -p (also used by in-file
// option lines). Bad values are reported and ignored; the run goes on.
#pragma once

#include <string_view>

namespace tesk {

void parse_w(std::string_view argument);
void parse_line(std::string_view argument, bool for_route);
void parse_p(std::string_view argument);

}  // namespace tesk
