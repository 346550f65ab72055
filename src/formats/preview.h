// Previews of the store to look at before trusting a download or a
// conversion: a map drawing (.SVG) and a page around it (.HTML), offline,
// with no tiles, scripts, fonts or images from anywhere.
#pragma once

#include "store/session.h"

namespace tesk {

// Writes run.current_output_name as an SVG map: tracks and routes as lines
// in a colour-blind-safe palette, waypoints as dots with their names, a
// legend, a scale bar, a north arrow and, when the tracks have altitudes, an
// elevation profile. Tracks stream through, reduced to the drawing's
// resolution, so the drawing of a track of millions of points stays small.
void write_svg(Session& session);
// Writes run.current_output_name as one self-contained HTML page: the same
// drawing inline, the figures of every track and route, and a table of the
// waypoints.
void write_html(Session& session);

}  // namespace tesk
