#include "text/text_reader.h"

namespace tesk {

void read_text_file() {}
void store_line(const std::string&, int) {}

}  // namespace tesk
