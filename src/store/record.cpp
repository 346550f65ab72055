#include "store/record.h"

#include "core/settings.h"

namespace tesk {

CurrentRecord current;

void reset_current_record() { current = CurrentRecord{}; }

void reset_record_details() {
    CurrentRecord& r = current;
    r.format_number = 0;
    r.symbol = static_cast<int16_t>(settings.default_garmin_symbol);
    r.display = 1;
    r.waypoint_class = 255;
    r.subclass.fill(0);
    r.facility.clear();
    r.city.clear();
    r.state.clear();
    r.country_code.clear();
    r.proximity_distance = 0;
    r.sa6_value = 0;
    r.color = 0;
    r.spw_ident.clear();
    r.spw_link.clear();
    r.spw_flag = 0;
}

}  // namespace tesk
