#include "garmin_sim/transfers.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "garmin_sim/receiver.h"

namespace garmin_sim {

namespace {

// End of a transfer; its data is the command code of the request.
constexpr uint8_t kPidXferCmplt = 12;

// The requests answered with a list of records, and the name of their list in
// the records file.
struct RecordRequest {
    Command command;
    const char* list;
};

constexpr RecordRequest kRecordRequests[] = {
    {Command::send_waypoints, "waypoints"}, {Command::send_routes, "routes"},
    {Command::send_track, "track"},         {Command::send_proximity, "proximity"},
    {Command::send_almanac, "almanac"},
};

}  // namespace

bool Transfers::load(const std::string& records_path) {
    if (records_path.empty()) return true;
    std::ifstream in(records_path);
    if (!in) {
        std::fprintf(stderr, "garmin_sim: cannot read records file '%s'\n", records_path.c_str());
        return false;
    }
    // One packet a line: the list it belongs to, its identifier and its data
    // bytes, all in hexadecimal after the list name ("waypoints 23 01 02 ...").
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string list, pid;
        if (!(words >> list >> pid) || list[0] == '#') continue;
        Packet packet{static_cast<uint8_t>(std::strtoul(pid.c_str(), nullptr, 16)), {}};
        for (std::string byte; words >> byte;)
            packet.data.push_back(static_cast<uint8_t>(std::strtoul(byte.c_str(), nullptr, 16)));
        lists_[list].push_back(packet);
    }
    return true;
}

bool Transfers::on_request(Receiver& receiver, Command command) {
    for (const RecordRequest& request : kRecordRequests) {
        if (request.command != command) continue;
        const std::vector<Packet>& records = lists_[request.list];
        Packet count{receiver.records_pid(), {}};
        put_u16(count.data, static_cast<unsigned>(records.size()));
        receiver.queue(count);
        for (const Packet& record : records) receiver.queue(record);
        Packet done{kPidXferCmplt, {}};
        put_u16(done.data, static_cast<unsigned>(receiver.command_code(command)));
        receiver.queue(done);
        return true;
    }
    return false;
}

bool Transfers::on_host_packet(Receiver&, const Packet& packet) {
    uploaded_.push_back(packet);
    if (packet.id == kPidXferCmplt) save_uploads();
    return true;
}

void Transfers::save_uploads() {
    if (upload_path_.empty()) return;
    std::FILE* out = std::fopen(upload_path_.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "garmin_sim: cannot write uploads file '%s'\n", upload_path_.c_str());
        return;
    }
    for (const Packet& packet : uploaded_) {
        std::fprintf(out, "%02x", packet.id);
        for (uint8_t b : packet.data) std::fprintf(out, " %02x", b);
        std::fputc('\n', out);
    }
    std::fclose(out);
}

}  // namespace garmin_sim
