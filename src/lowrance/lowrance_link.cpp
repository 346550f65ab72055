#include "lowrance/lowrance_link.h"

#include <cstdio>
#include <string>
#include <utility>

#include "base/run_state.h"
#include "base/text_helpers.h"
#include "lowrance/lowrance_frame.h"
#include "serial/clock.h"
#include "serial/link_state.h"
#include "serial/serial_port.h"
#include "serial/trace.h"

namespace tesk {

LowrLinkState lowr_link;

namespace {

void trace_header(const char* title, const LowrHeader& header) {
    if (!tracing()) return;
    trace_text(title);
    trace_lowr_bytes(header.bytes.data(), header.bytes.size());
}

// A header that does not add up is reported once; the frame is used anyway.
void check_header_sum(const LowrHeader& header) {
    const uint8_t sum = header.sum();
    if (sum == 0) return;
    std::string text = format_text("Bad Lowrance Header: sum:%d\n  ", sum);
    for (uint8_t b : header.bytes) text += format_text("%02x  ", b);
    text += '\n';
    std::fputs(text.c_str(), stderr);
}

// Waypoint, route and icon answers name the slot they describe: an answer for
// another slot is a late or repeated answer to an earlier command of the same
// kind and must not be taken for this one.
bool answers_asked_slot(uint16_t code, std::span<const uint8_t> data, int& answered_slot) {
    const LowrFrame& asked = lowr_link.last_frame;
    if (code != kGetLowrWPT && code != kGetLowrRoute && code != kGetLowrIcons) return true;
    if (asked.data.size() != 2 || data.size() < 3) return true;
    answered_slot = data[1] | data[2] << 8;
    return answered_slot == (asked.data[0] | asked.data[1] << 8);
}

// Checks and traces what a byte completed; true when the answer is whole.
bool answer_completed(LowrFrameEvent event, const LowrFrameParser& parser) {
    switch (event) {
        case LowrFrameEvent::none:
        case LowrFrameEvent::skip_done: return false;
        case LowrFrameEvent::echo_header:
            check_header_sum(parser.header());
            trace_header("Received (and skipped): Header\n", parser.header());
            return false;
        case LowrFrameEvent::unpaired_header:
            check_header_sum(parser.header());
            if (tracing())
                trace_printf("Received (and skipped, not an answer to %04x): Header\n", lowr_link.last_frame.code);
            trace_header("", parser.header());
            return false;
        case LowrFrameEvent::answer_header:
            check_header_sum(parser.header());
            trace_header("Received: Header\n", parser.header());
            return parser.complete();
        case LowrFrameEvent::answer_done:
            if (tracing()) {
                trace_text("Received:\n");
                trace_lowr_bytes(parser.data_with_sum().data(), parser.data_with_sum().size());
            }
            if (!parser.data_sum_ok())
                std::fprintf(stderr, "Bad Lowrance data sum in answer %04x\n", parser.header().code());
            return true;
    }
    return false;
}

}  // namespace

void trace_lowr_bytes(const uint8_t* bytes, std::size_t count) {
    if (!tracing()) return;
    trace_frame_bytes(bytes, count, false, true);
    std::fflush(run.log_file);
}

void send_lowr_frame(uint16_t command, std::span<const uint8_t> data, std::string_view trace_name) {
    // The frame may be the last one itself (a re-send): copy it first.
    std::vector<uint8_t> bytes(data.begin(), data.end());
    lowr_link.last_frame.code = command;
    lowr_link.last_frame.data = bytes;
    const std::vector<uint8_t> frame = lowr_frame(command, bytes);
    Port& port = active_port();
    port.write(frame.data(), kLowrHeaderSize);
    if (tracing()) {
        trace_printf("Sending header for: %.*s\n", static_cast<int>(trace_name.size()), trace_name.data());
        trace_lowr_bytes(frame.data(), kLowrHeaderSize);
    }
    if (bytes.empty()) return;
    port.write(frame.data() + kLowrHeaderSize, frame.size() - kLowrHeaderSize);
    if (tracing()) {
        trace_printf("Sending: %.*s\n", static_cast<int>(trace_name.size()), trace_name.data());
        trace_lowr_bytes(frame.data() + kLowrHeaderSize, frame.size() - kLowrHeaderSize);
    }
}

LowrReceive receive_lowr_answer(LowrAnswer& answer) {
    link_state.receiver_silent = false;
    const int divisor = lowr_link.resend_divisor > 0 ? lowr_link.resend_divisor : 1;
    const int periods = 3 / divisor > 0 ? 3 / divisor : 1;
    const int64_t period_ms = link_timeout_ms(static_cast<int64_t>(periods) * 1000);
    int silent_periods = 0;
    LowrFrameParser& parser = lowr_link.parser;
    parser.expect(lowr_link.last_frame.code);
    int64_t deadline = link_clock().now_ms() + period_ms;

    for (;;) {
        uint8_t byte = 0;
        const ByteResult got = read_byte_until(deadline, byte);
        if (got == ByteResult::lost) {
            link_state.receiver_silent = true;
            return LowrReceive::lost;
        }
        if (got == ByteResult::timeout) {
            // Only the answer counts against silence: noise, the line's echo
            // and frames for other commands never revive the wait, so a silent
            // unit behind an echoing cable is given up like any other. A frame
            // that stopped part-way is dropped with the period.
            parser.reset();
            if (++silent_periods >= periods) {
                link_state.receiver_silent = true;
                return LowrReceive::silent;
            }
            const LowrFrame again = lowr_link.last_frame;
            send_lowr_frame(again.code, again.data, "Re-send");
            deadline = link_clock().now_ms() + period_ms;
            continue;
        }

        const LowrFrameEvent event = parser.feed(byte);
        // A frame arriving (or the answer's data) keeps the wait alive, so
        // that a slow line can bring a long answer.
        if (parser.in_answer() || event == LowrFrameEvent::answer_header || event == LowrFrameEvent::answer_done)
            deadline = link_clock().now_ms() + period_ms;

        if (!answer_completed(event, parser)) continue;

        // The answer is complete. It is handed up as a copy: its handler may
        // itself send commands and wait (a route fetches its points), which
        // reuses the link and its parser.
        const uint16_t code = parser.header().code();
        std::vector<uint8_t> data(parser.data().begin(), parser.data().end());
        int answered_slot = 0;
        if (!answers_asked_slot(static_cast<uint16_t>(code & ~kLowrAnswerBit), data, answered_slot)) {
            if (tracing())
                trace_printf("Skipped: the answer is for slot %d, slot %d was asked\n", answered_slot,
                             lowr_link.last_frame.data[0] | lowr_link.last_frame.data[1] << 8);
            parser.reset();
            continue;
        }
        answer.code = code;
        answer.data = std::move(data);
        return LowrReceive::answer;
    }
}

void reset_lowr_link() { lowr_link = LowrLinkState{}; }

}  // namespace tesk
