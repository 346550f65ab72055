/*
 * Keeps a queue of bytes in three places, oldest first: head_ from head_at_ on, the file between
 * file_read_ and file_written_, then tail_. Pushes join tail_, which spill moves to the file once
 * it reaches kMemoryLimit; pops take from head_, which refill tops up from the file before it
 * turns to tail_. That order is what keeps the queue first-in first-out.
 */
#include "formats/spill_queue.h"

#include <cstring>

#include "base/files.h"

namespace tesk {

SpillQueue::~SpillQueue() {
    if (file_) std::fclose(file_);
}

// The open file is kept for reuse, and failed_ stays as it was.
void SpillQueue::clear() {
    head_.clear();
    head_at_ = 0;
    tail_.clear();
    file_read_ = file_written_ = 0;
    if (file_) std::rewind(file_);
}

bool SpillQueue::spill() {
    if (!file_) {
        file_ = open_private_temp_file("tesk-queue");
        if (!file_) return !(failed_ = true);
    }
    // The seek is needed even without a gap: refill moves the position, and a stream must be
    // repositioned between a read and a write.
    if (std::fseek(file_, file_written_, SEEK_SET) != 0 ||
        std::fwrite(tail_.data(), 1, tail_.size(), file_) != tail_.size())
        return !(failed_ = true);
    file_written_ += static_cast<long>(tail_.size());
    tail_.clear();
    return true;
}

bool SpillQueue::push_and_spill(std::string_view text) {
    tail_.append(text);
    // Once part of the queue is in the file, newer text follows it there.
    if (tail_.size() >= kMemoryLimit) return spill();
    return !failed_;
}

// Moves the next part of the queue into head_: from the file while it holds
// bytes not yet taken, then the newest bytes.
bool SpillQueue::refill() {
    // Drops only the bytes taken, so the beginning of an unfinished line or record stays in front
    // of what follows.
    head_.erase(0, head_at_);
    head_at_ = 0;
    if (file_ && file_read_ < file_written_) {
        const long left = file_written_ - file_read_;
        const std::size_t want = left < static_cast<long>(kMemoryLimit) ? static_cast<std::size_t>(left) : kMemoryLimit;
        const std::size_t old = head_.size();
        head_.resize(old + want);
        if (std::fflush(file_) != 0 || std::fseek(file_, file_read_, SEEK_SET) != 0 ||
            std::fread(head_.data() + old, 1, want, file_) != want) {
            head_.resize(old);
            return !(failed_ = true);
        }
        file_read_ += static_cast<long>(want);
        // Once all is read back, the next spill writes from the file's start again.
        if (file_read_ == file_written_) file_read_ = file_written_ = 0;
        return true;
    }
    if (tail_.empty()) return false;
    head_ += tail_;
    tail_.clear();
    return true;
}

bool SpillQueue::pop_line_refilled(std::string& line) {
    for (;;) {
        const std::size_t lf = head_.find('\n', head_at_);
        if (lf != std::string::npos) {
            line.assign(head_, head_at_, lf - head_at_);
            head_at_ = lf + 1;
            return true;
        }
        if (!refill()) return false;
    }
}

bool SpillQueue::pop_bytes_refilled(void* out, std::size_t n) {
    // Refilling takes nothing, so a false return leaves the bytes queued in head_.
    while (head_.size() - head_at_ < n)
        if (!refill()) return false;
    std::memcpy(out, head_.data() + head_at_, n);
    head_at_ += n;
    return true;
}

bool SpillQueue::drain(const std::function<void(std::string_view)>& sink) {
    sink(std::string_view(head_).substr(head_at_));
    head_.clear();
    head_at_ = 0;
    while (file_ && file_read_ < file_written_) {
        if (!refill()) break;
        sink(head_);
        head_.clear();
    }
    sink(tail_);
    tail_.clear();
    file_read_ = file_written_ = 0;
    return !failed_;
}

}  // namespace tesk
