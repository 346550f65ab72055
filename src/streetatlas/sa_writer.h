// Writer of Street Atlas map files: icons, waypoints and route points become
// labelled symbols, proximity waypoints circles, tracks and routes lines (in
// .SA3 files symbols), and route 0 the route section of .SA4 to .SA6 files.
#pragma once

#include <string>

#include "streetatlas/sa_format.h"
#include "store/session.h"

namespace tesk {

// The writers of the dispatch: each writes run.current_output_name.
void write_sa3_file(Session& session);
void write_sa4_file(Session& session);
void write_sa5_file(Session& session);
void write_sa6_file(Session& session);
void write_street_atlas(SaKind kind);

// Number of items a file of this kind gets from the store under the current
// switches (before the file's limit of 65535 items is applied).
long sa_item_count(SaKind kind);

}  // namespace tesk
