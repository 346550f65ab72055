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

}  // namespace tesk
