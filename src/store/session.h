// What the readers and writers of one run work on: the record being built and
// the stores it goes into. The program's top hands it to every reader, writer
// and receiver transfer it starts.
#pragma once

#include "store/record.h"
#include "store/stores.h"

namespace tesk {

struct Session {
    CurrentRecord& record;
    Stores& stores;
};

// Makes a session's record and stores the ones the run's reset and end steps
// work on, for as long as it lives; those registered before come back after.
class SessionRegistration {
public:
    explicit SessionRegistration(Session& session)
        : record_before_(register_run_record(&session.record)), stores_before_(register_run_stores(&session.stores)) {}
    ~SessionRegistration() {
        register_run_record(record_before_);
        register_run_stores(stores_before_);
    }
    SessionRegistration(const SessionRegistration&) = delete;
    SessionRegistration& operator=(const SessionRegistration&) = delete;

private:
    CurrentRecord* record_before_;
    Stores* stores_before_;
};

}  // namespace tesk
