// The record and stores of the tests and fuzz targets, and the session that
// hands them to the reader or writer a test calls. They are registered as the
// ones the run's reset and end steps work on, so that reset_run_state() and
// the reset functions put them back to a fresh run's.
#pragma once

#include "store/record.h"
#include "store/session.h"
#include "store/stores.h"

namespace tesk {

inline CurrentRecord current;
inline Stores stores;

inline Session& test_session() {
    static Session session{current, stores};
    return session;
}

namespace test_detail {
inline const bool objects_registered = (register_run_record(&current), register_run_stores(&stores), true);
}  // namespace test_detail

}  // namespace tesk
