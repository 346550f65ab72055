/*
 * Runs the receiver's side of the conversation with the host. serve reads bytes, on_bytes feeds
 * them to the decoder, and on_packet acknowledges a good packet before it is answered here or
 * offered to the services. Answers pass through queue and send_next, which keep one data packet in
 * flight until the host's ACK, while ACK and NAK frames bypass that queue. awaiting_ack_ means
 * that the front of outgoing_ is in flight, so code that empties the queue must clear the flag
 * too.
 */
#include "garmin_sim/receiver.h"

#include <cstdio>
#include <cstdlib>

namespace garmin_sim {

namespace {

// A few bytes a noisy line puts between frames.
constexpr uint8_t kNoise[] = {0x00, 0x55, 0xaa, 0x03};

// Command codes of the requests under A010 and A011.
struct CommandCodes {
    Command command;
    unsigned a010;
    unsigned a011;
};

// A code may stand once in each column, because the lookup by code takes the first match. The
// columns can disagree: 4 is send_routes under A010 but send_almanac under A011.
constexpr CommandCodes kCommandCodes[] = {
    {Command::abort_transfer, 0, 0},  {Command::send_almanac, 1, 4},    {Command::send_position, 2, 2},
    {Command::send_proximity, 3, 3},  {Command::send_routes, 4, 8},     {Command::send_time, 5, 20},
    {Command::send_track, 6, 6},      {Command::send_waypoints, 7, 21}, {Command::power_off, 8, 26},
    {Command::send_voltages, 17, 17}, {Command::send_display, 32, 32},  {Command::start_pvt, 49, 49},
    {Command::stop_pvt, 50, 50},
};

}  // namespace

void apply_protocol_list(Identity& identity) {
    for (const std::string& entry : identity.protocols) {
        if (entry.size() < 2) continue;
        const int number = std::atoi(entry.c_str() + 1);
        if (entry[0] == 'L') identity.link_protocol = number;
        // "A010" gives 10 and "A011" gives 11, while "A100" gives 100 and is passed over by the
        // range. If several entries match, the last one wins.
        if (entry[0] == 'A' && number >= 10 && number <= 99) identity.command_protocol = number;
    }
}

Receiver::Receiver(sim::Pty& pty, Identity identity, Faults faults)
    : pty_(pty), identity_(std::move(identity)), faults_(faults) {}

int Receiver::command_code(Command command) const {
    for (const CommandCodes& row : kCommandCodes)
        if (row.command == command) return static_cast<int>(identity_.command_protocol == 11 ? row.a011 : row.a010);
    return -1;
}

Command command_from_code(int command_protocol, unsigned code) {
    for (const CommandCodes& row : kCommandCodes)
        if ((command_protocol == 11 ? row.a011 : row.a010) == code) return row.command;
    return Command::unknown;
}

uint8_t Receiver::command_pid() const { return identity_.link_protocol == 2 ? kPidCommandL002 : kPidCommandL001; }

void Receiver::queue(Packet packet) {
    outgoing_.push_back(std::move(packet));
    send_next();
}

int Receiver::serve() {
    uint8_t buffer[512];
    while (!sim::stop_requested() && !ended_) {
        const int64_t now = sim::now_ms();
        // With a packet in flight the deadline is its acknowledgement timeout. Otherwise it is 250
        // ms away, so that the loop gets to check for a stop request on a quiet line.
        const int64_t deadline = awaiting_ack_ ? sent_at_ms_ + faults_.ack_timeout_ms : now + 250;
        const long n = sim::read_until(pty_, buffer, sizeof buffer, deadline);
        if (n < 0) break;
        if (n > 0) {
            sim::pace_input(pty_, static_cast<std::size_t>(n));
            if (faults_.echo) sim::write_bytes(pty_, buffer, static_cast<std::size_t>(n));
            on_bytes(buffer, static_cast<std::size_t>(n));
        }
        // Checked after the bytes are handled, so an ACK just read counts before the timeout does.
        // With the default faults a packet goes out at about 0, 2000, 4000 and 6000 ms and is
        // given up at 8000 ms, along with those queued behind it.
        if (awaiting_ack_ && sim::now_ms() - sent_at_ms_ >= faults_.ack_timeout_ms) {
            if (resends_ < faults_.resend_limit) {
                ++resends_;
                send_frame(outgoing_.front());
                sent_at_ms_ = sim::now_ms();
            } else {
                // The host does not answer: give the packet up.
                outgoing_.clear();
                awaiting_ack_ = false;
            }
        }
    }
    return 0;
}

void Receiver::on_bytes(const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count && !ended_; ++i) {
        Packet packet;
        switch (decoder_.feed(bytes[i], packet)) {
            case Decoder::Result::none: break;
            case Decoder::Result::packet: on_packet(packet); break;
            case Decoder::Result::bad:
                if (!faults_.silent) send_ack(0, true);
                break;
        }
    }
}

void Receiver::on_packet(const Packet& packet) {
    if (faults_.silent) return;
    if (packet.id == kPidAck) {
        // An ACK with nothing in flight is ignored, such as one that arrives after an abort has
        // emptied the queue.
        if (awaiting_ack_) {
            outgoing_.pop_front();
            awaiting_ack_ = false;
            send_next();
        }
        return;
    }
    if (packet.id == kPidNak) {
        // The host could not read the last frame: send it again (an
        // acknowledgement too, so that a host waiting for one gets it).
        if (awaiting_ack_) {
            // This restarts the timeout but leaves resends_ alone, so NAKs do not use up
            // resend_limit.
            send_frame(outgoing_.front());
            sent_at_ms_ = sim::now_ms();
        } else if (have_last_sent_) {
            send_frame(last_sent_);
        }
        return;
    }
    ++host_packets_;
    // The count already includes this packet: with exit_after 2, two packets are handled and the
    // third ends the simulator without an acknowledgement. silent_after counts the same way.
    if (faults_.exit_after >= 0 && host_packets_ > faults_.exit_after) {
        ended_ = true;
        return;
    }
    if (faults_.silent_after >= 0 && host_packets_ > faults_.silent_after) {
        faults_.silent = true;
        return;
    }
    // With 3, packets 3, 6 and 9 are refused. A repeat counts as a new packet, so packet 3 sent
    // again is number 4 and passes.
    if (faults_.nak_every > 0 && host_packets_ % faults_.nak_every == 0) {
        send_ack(packet.id, true);
        return;
    }
    send_ack(packet.id, false);
    if (packet.id == command_pid() && packet.data.size() >= 2) {
        on_command(get_u16(packet.data, 0));
        return;
    }
    if (packet.id == kPidProductRequest) {
        queue(product_data());
        if (identity_.send_protocol_array) queue(protocol_array());
        return;
    }
    for (Service* service : services_)
        if (service->on_host_packet(*this, packet)) return;
}

void Receiver::on_command(unsigned code) {
    const Command command = command_from_code(identity_.command_protocol, code);
    if (command == Command::abort_transfer) {
        outgoing_.clear();
        awaiting_ack_ = false;
        return;
    }
    if (command == Command::unknown) return;
    for (Service* service : services_)
        if (service->on_request(*this, command)) return;
}

void Receiver::send_next() {
    if (awaiting_ack_ || outgoing_.empty() || faults_.silent) return;
    send_frame(outgoing_.front());
    awaiting_ack_ = true;
    sent_at_ms_ = sim::now_ms();
    resends_ = 0;
}

void Receiver::send_frame(const Packet& packet) {
    // Counts acknowledgements and resends as well as data packets, so a frame spoiled by
    // bad_checksum_every can go out correctly when it is repeated under the next number.
    ++frames_sent_;
    last_sent_ = packet;
    have_last_sent_ = true;
    if (faults_.noise_every > 0 && frames_sent_ % faults_.noise_every == 0)
        sim::write_bytes(pty_, kNoise, sizeof kNoise);
    const bool bad = faults_.bad_checksum_every > 0 && frames_sent_ % faults_.bad_checksum_every == 0;
    const std::vector<uint8_t> frame = encode(packet, bad);
    sim::write_bytes(pty_, frame.data(), frame.size());
}

void Receiver::send_ack(uint8_t pid, bool nak) {
    Packet ack{nak ? kPidNak : kPidAck, {pid, 0}};
    send_frame(ack);
}

Packet Receiver::product_data() const {
    // Two 16-bit numbers, then strings that each end in a zero byte. The default identity takes 2
    // + 2 + 28 + 1 = 33 bytes.
    Packet packet{kPidProductData, {}};
    put_u16(packet.data, static_cast<unsigned>(identity_.product_id));
    put_u16(packet.data, static_cast<unsigned>(identity_.software_version));
    packet.data.insert(packet.data.end(), identity_.description.begin(), identity_.description.end());
    packet.data.push_back(0);
    for (const std::string& s : identity_.further_strings) {
        packet.data.insert(packet.data.end(), s.begin(), s.end());
        packet.data.push_back(0);
    }
    return packet;
}

Packet Receiver::protocol_array() const {
    Packet packet{kPidProtocolArray, {}};
    for (const std::string& entry : identity_.protocols) {
        if (entry.empty()) continue;
        // Three bytes an entry: "D103" becomes the letter D and the 16-bit number 103.
        packet.data.push_back(static_cast<uint8_t>(entry[0]));
        put_u16(packet.data, static_cast<unsigned>(std::atoi(entry.c_str() + 1)));
    }
    return packet;
}

}  // namespace garmin_sim
