// Centre and magnitude of the Street Atlas map, worked out once per run.
#pragma once

namespace tesk {

void frame_map();

}  // namespace tesk
