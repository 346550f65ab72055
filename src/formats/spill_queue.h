// A first-in first-out queue of text that stays small in memory: beyond a
// few hundred kilobytes its older part goes to a private temporary file. The
// KML reader keeps the times of a track in it until their positions come,
// and the KML writer the positions of a track until its times are written.
// The GeoJSON reader queues fixed binary records, taken back with pop_bytes.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace tesk {

class SpillQueue {
public:
    SpillQueue() = default;
    ~SpillQueue();
    SpillQueue(const SpillQueue&) = delete;
    SpillQueue& operator=(const SpillQueue&) = delete;

    // Adds text at the end. False when the temporary file cannot be written.
    bool push(std::string_view text) {
        // Within the memory limit the text only joins the newest bytes.
        if (tail_.size() + text.size() < kMemoryLimit) {
            tail_.append(text);
            return !failed_;
        }
        return push_and_spill(text);
    }
    // Takes the oldest line (up to a '\n', which is dropped); false when the
    // queue holds no whole line.
    bool pop_line(std::string& line) {
        // Mostly the line is whole in the bytes read back already.
        const std::size_t left = head_.size() - head_at_;
        const char* const first = head_.data() + head_at_;
        if (const void* lf = left > 0 ? std::memchr(first, '\n', left) : nullptr) {
            const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - first);
            line.assign(first, n);
            head_at_ += n + 1;
            return true;
        }
        return pop_line_refilled(line);
    }
    // Takes the oldest n bytes into out; false (nothing taken) when the
    // queue holds fewer.
    bool pop_bytes(void* out, std::size_t n) {
        if (head_.size() - head_at_ < n) return pop_bytes_refilled(out, n);
        std::memcpy(out, head_.data() + head_at_, n);
        head_at_ += n;
        return true;
    }
    // Hands everything queued to sink, oldest first, and empties the queue.
    bool drain(const std::function<void(std::string_view)>& sink);
    // Forgets everything queued.
    void clear();
    bool failed() const { return failed_; }

    // What the queue holds in memory before its older part goes to the file,
    // and what one read takes back.
    static constexpr std::size_t kMemoryLimit = 1 << 18;

private:
    bool push_and_spill(std::string_view text);
    bool pop_line_refilled(std::string& line);
    bool pop_bytes_refilled(void* out, std::size_t n);
    bool spill();
    bool refill();

    std::string head_;        // oldest bytes, read back from the file
    std::size_t head_at_ = 0;  // first byte of head_ not yet taken
    std::string tail_;        // newest bytes
    std::FILE* file_ = nullptr;
    long file_read_ = 0;      // bytes of the file taken into head_
    long file_written_ = 0;   // bytes written to the file
    bool failed_ = false;
};

}  // namespace tesk
