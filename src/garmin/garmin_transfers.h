// The Garmin record transfers: the four downloads (-i G45W, G45T, G45R,
// G45X) and the upload of the whole store (-o G45), on the link layer.
#pragma once

namespace tesk {

struct CurrentRecord;
struct Stores;

// The layouts and codes of the identified receiver, for the packet handlers
// and builders; called before every transfer.
void select_transfer_layouts();

void get_waypoints();
void get_track();
void get_routes(Stores& stores);
void get_proximity_waypoints();

// Sends proximity waypoints, waypoints, routes and track points, each kind
// as a transfer of its own.
void upload_garmin(CurrentRecord& current, Stores& stores);

}  // namespace tesk
