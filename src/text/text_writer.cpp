#include "text/text_writer.h"

#include "core/dispatch.h"
#include "core/io.h"

namespace tesk {

void write_text_file(Output&) {}

void write_text_output() {
    Output out;
    if (!open_output(out)) return;
    write_text_file(out);
    out.close();
}

}  // namespace tesk
