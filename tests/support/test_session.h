// The session a test hands to the reader or writer it calls: the run's record
// and stores, which the test sets up and looks at.
#pragma once

#include "store/session.h"

namespace tesk {

inline Session& test_session() {
    static Session session{current, stores};
    return session;
}

}  // namespace tesk
