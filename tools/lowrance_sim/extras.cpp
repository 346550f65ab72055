/*
 * Puts the upload checks and the display in front of the plain unit: a command is offered to the
 * upload receiver first, then to the display, and reaches Unit::answer() once both have declined
 * it.
 */
#include "lowrance_sim/extras.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lowrance_sim {

int extra_option(Extras& extras, int argc, char** argv, int i) {
    const std::string a = argv[i];
    if (a != "--display") return 0;
    if (i + 1 >= argc || !parse_display(extras.display, argv[i + 1])) {
        std::fprintf(stderr, "lowrance_sim: --display needs W,ROWS or W,ROWS,nogrey\n");
        std::exit(2);
    }
    return 2;
}

void prepare_extras(Extras& extras, Unit& unit) {
    prepare_upload_buffers(unit);
    lay_out_display(extras.display, unit);
}

std::optional<Bytes> answer_with_extras(Extras& extras, Unit& unit, uint16_t code, const Bytes& data) {
    if (auto reply = receive_upload(extras.uploads, unit, code, data)) return reply;
    if (auto reply = display_answer(extras.display, unit, code)) return reply;
    return unit.answer(code, data);
}

bool finish_extras(Extras& extras) {
    // The frozen display is added to the uploads' problem list, so one test for emptiness decides
    // the result of both.
    finish_uploads(extras.uploads);
    if (extras.display.frozen) extras.uploads.problem("the display was left frozen");
    return extras.uploads.problems.empty();
}

}  // namespace lowrance_sim
