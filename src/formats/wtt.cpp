#include "formats/wtt.h"

#include "base/output.h"
#include "base/io.h"
#include "geo/coords.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "text/text_reader.h"

namespace tesk {

namespace {

constexpr const char* kSegmentMarkComment = "NEW";

void new_segment_line(Output& out) {
    out.text(kNewTrackStartLine);
    out.text("\n");
}

}  // namespace

void write_waypoint_track(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    if (stores.waypoint_count() == 0) return;
    Output out;
    if (!open_output(out)) return;
    new_segment_line(out);
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(i, DecodeKind::waypoint, DecodeShift::none);
        if (current.comment == kSegmentMarkComment) new_segment_line(out);
        // As the native text writer writes a track point, so that the date
        // stands in the columns where the native reader looks for it.
        out.print("%c  %s%s\n", 'T', format_position(), current.date_text.c_str());
    }
    out.close();
}

}  // namespace tesk
