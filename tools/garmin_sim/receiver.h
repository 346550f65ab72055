// The simulated Garmin receiver: what it says about itself, the faults it
// plays, and the conversation with the host (acknowledgements, product data,
// protocol array, transfer requests).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "garmin_sim/frame.h"
#include "garmin_sim/service.h"
#include "sim/pty.h"

namespace garmin_sim {

// Packet identifiers of the link protocols the simulator speaks.
inline constexpr uint8_t kPidAck = 6;
inline constexpr uint8_t kPidNak = 21;
inline constexpr uint8_t kPidCommandL001 = 10;
inline constexpr uint8_t kPidCommandL002 = 11;
inline constexpr uint8_t kPidProtocolArray = 253;
inline constexpr uint8_t kPidProductRequest = 254;
inline constexpr uint8_t kPidProductData = 255;

struct Identity {
    int product_id = 77;
    int software_version = 361;  // version x 100
    std::string description = "GPS 12 Software Version 3.61";
    std::vector<std::string> further_strings;
    // Protocol array entries such as "P000", "L001", "A100", "D103"; empty
    // with send_protocol_array false.
    std::vector<std::string> protocols;
    bool send_protocol_array = false;
    int link_protocol = 1;     // 1 = L001, 2 = L002 (from the array when it has an L entry)
    int command_protocol = 10; // 10 = A010, 11 = A011 (from the array when it has one)
};

struct Faults {
    bool silent = false;             // answers nothing at all
    long silent_after = -1;          // answers this many host packets, then nothing
    long exit_after = -1;            // after this many host packets the simulator ends (a lost device)
    long nak_every = 0;              // every n-th host packet is refused with a NAK and not handled
    long bad_checksum_every = 0;     // every n-th frame sent goes out with a wrong checksum
    long noise_every = 0;            // before every n-th frame sent, a few noise bytes
    bool echo = false;               // every byte the host sends comes straight back first
    long ack_timeout_ms = 2000;      // a data packet not acknowledged in this time is sent again
    int resend_limit = 3;            // ... at most so many times, then given up
};

class Receiver {
public:
    Receiver(sim::Pty& pty, Identity identity, Faults faults);

    // Adds a service; services added first are asked first.
    void add_service(Service& service) { services_.push_back(&service); }

    // Serves the host until stop is requested or a fault ends the simulator.
    // Returns the exit code of the simulator.
    int serve();

    // The command codes of the receiver's command protocol (A010 or A011).
    int command_code(Command command) const;
    // Identifier of command packets under the receiver's link protocol.
    uint8_t command_pid() const;
    // Queues a packet to the host; it goes out when the ones before it were
    // acknowledged.
    void queue(Packet packet);

    const Identity& identity() const { return identity_; }
    // Identifier of the Records packet under the receiver's link protocol.
    uint8_t records_pid() const { return identity_.link_protocol == 2 ? 35 : 27; }

private:
    void on_bytes(const uint8_t* bytes, std::size_t count);
    void on_packet(const Packet& packet);
    void on_command(unsigned code);
    void send_next();
    void send_frame(const Packet& packet);
    void send_ack(uint8_t pid, bool nak);
    Packet product_data() const;
    Packet protocol_array() const;

    sim::Pty& pty_;
    Identity identity_;
    Faults faults_;
    std::vector<Service*> services_;
    Decoder decoder_;
    std::deque<Packet> outgoing_;    // data packets still to send, front one in flight
    bool awaiting_ack_ = false;
    int64_t sent_at_ms_ = 0;
    int resends_ = 0;
    long host_packets_ = 0;          // good packets from the host (acknowledgements not counted)
    long frames_sent_ = 0;
    bool ended_ = false;             // exit_after reached
    Packet last_sent_;               // the last frame sent, for a NAK of the host
    bool have_last_sent_ = false;
};

// Fills identity.link_protocol and command_protocol from its protocol list.
void apply_protocol_list(Identity& identity);

}  // namespace garmin_sim
