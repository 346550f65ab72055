#include "store/session.h"

#include <gtest/gtest.h>

#include "support/test_session.h"
#include "support/test_state.h"

namespace tesk {
namespace {

// The reset and end steps work on the session registered last; when that
// registration ends, the one before it is back (a run made inside a test must
// not leave the test's own record and stores out of reach of the resets).
TEST(SessionRegistration, ResetsReachTheRegisteredObjectsUntilItEnds) {
    reset_run_for_test();
    CurrentRecord run_record;
    Stores run_stores;
    {
        Session session{run_record, run_stores};
        const SessionRegistration registered(session);
        run_record.ident = "RUN";
        run_stores.in_route = true;
        ASSERT_TRUE(open_track_temp_file(run_stores));
        current.ident = "TEST";
        stores.in_route = true;
        reset_current_record();
        reset_stores();
        EXPECT_TRUE(run_record.ident.empty());
        EXPECT_FALSE(run_stores.in_route);
        EXPECT_EQ(run_stores.track_temp_file, nullptr);  // closed by the reset
        EXPECT_EQ(current.ident, "TEST");
        EXPECT_TRUE(stores.in_route);
    }
    reset_run_for_test();
    EXPECT_TRUE(current.ident.empty());
    EXPECT_FALSE(stores.in_route);
}

}  // namespace
}  // namespace tesk
