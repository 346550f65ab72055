// Puts every process-wide struct back to its start-of-run state.
#pragma once

#include "app/run.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "store/record.h"
#include "store/stores.h"

namespace tesk {

inline void reset_run_for_test() { reset_run_state(); }

}  // namespace tesk
