#include "core/attributes.h"

namespace tesk {

void parse_w(std::string_view) {}
void parse_line(std::string_view, bool) {}
void parse_p(std::string_view) {}

}  // namespace tesk
