// Record transfers of the simulated receiver: what it sends when the host
// asks for waypoints, routes, tracks, proximity waypoints or the almanac,
// and what it keeps of what the host uploads. The records come from a file
// (--records) and uploads are saved to a file (--uploads); without them the
// receiver holds no records and every request is answered with an empty
// transfer (a Records packet with count 0 and the end-of-transfer packet).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "garmin_sim/frame.h"
#include "garmin_sim/service.h"

namespace garmin_sim {

class Transfers : public Service {
public:
    // Loads the records file; false (with a message on the error stream)
    // when it cannot be read. An empty path loads nothing.
    bool load(const std::string& records_path);
    void set_upload_path(const std::string& path) { upload_path_ = path; }

    // A transfer request: queue the packets that answer it on the receiver.
    // Returns false for a command this receiver does not answer.
    bool on_request(Receiver& receiver, Command command);

    // A packet from the host that is no command (records of an upload);
    // acknowledged already. Returns false when it means nothing here.
    bool on_host_packet(Receiver& receiver, const Packet& packet);

    // Saves what was uploaded (called when the simulator ends, and after each
    // finished upload).
    void save_uploads();

private:
    std::map<std::string, std::vector<Packet>> lists_;  // records file: list name -> packets
    std::string upload_path_;
    std::vector<Packet> uploaded_;  // every record packet of the host's uploads, in order
};

}  // namespace garmin_sim
