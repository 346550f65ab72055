// Logging in to a Lowrance/Eagle receiver, its identification, and the search
// for the port speed it answers at.
#pragma once

namespace tesk {

struct CurrentRecord;
struct Stores;

// The speed tried after this one: 115200, 19200, 57600, 9600, 4800, 2400,
// 1200, then 115200 again. A speed outside the cycle is tried again.
long next_lowr_speed(long speed);

// Logs in and asks for the identification, once per run. A login that stays
// unanswered for its one second leaves receiver_silent set and nothing
// identified; an identification that stays unanswered ends the run.
void GetLowrID(CurrentRecord& current, Stores& stores);

// Opens the port at the Lowrance speed (115200 unless -6 gave one) and
// identifies the receiver, trying the next speed of the cycle after each
// silent login; after ten silent logins the run ends with "Cannot find default
// port speed." Once identified, nothing is sent again.
void lowr_open_device(CurrentRecord& current, Stores& stores);

// The LWRD listing of the identification on the standard output.
void print_lowr_id();

}  // namespace tesk
