#include "garmin/packet_handlers.h"

namespace tesk {

// The functions that use these packets are not built yet: a packet that
// arrives is acknowledged by the link layer and otherwise dropped. The
// record transfers' handlers are in garmin_records.cpp.
void on_date_time() {}
void on_position() {}
void on_almanac() {}
void on_voltages() {}
void on_pvt() {}
void on_display_data() {}

}  // namespace tesk
