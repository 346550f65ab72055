/*
 * Keeps a fixed table of pending cleanups and carries them out on request, also once at the start
 * of a run through the reset step at the end. Adding takes the first free slot, fills in its data
 * and sets its kind last; removing resets only the kind and leaves the old data until reuse. The
 * table is static and nothing here allocates memory, so a signal handler can walk it.
 */
#include "base/exit_actions.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include "base/run_steps.h"

namespace tesk {

namespace {

constexpr int kExitActionSlots = 32;
// Counts the terminating NUL: the longest path accepted has 4095 characters.
constexpr std::size_t kExitPathSize = 4096;

enum ExitActionKind : int { kFreeSlot = 0, kUnlinkFile = 1, kRestoreTerminal = 2 };

struct ExitAction {
    // Written last when a slot is filled and first when it is freed, so that a
    // signal arriving in between sees either a free slot or a complete one.
    volatile std::sig_atomic_t kind = kFreeSlot;
    char path[kExitPathSize] = {};
    int fd = -1;
    termios settings{};
};

struct ExitActions {
    ExitAction slots[kExitActionSlots];
};

ExitActions exit_actions;

void publish(ExitAction& slot, int kind) {
    // Keeps the compiler from moving the data writes below the kind write. It orders against a
    // handler on the same thread, not against other threads.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.kind = kind;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void release(ExitAction& slot) {
    slot.kind = kFreeSlot;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

ExitActionId free_slot() {
    for (int i = 0; i < kExitActionSlots; ++i)
        if (exit_actions.slots[i].kind == kFreeSlot) return i;
    return kNoExitAction;
}

bool valid(ExitActionId id) { return id >= 0 && id < kExitActionSlots; }

}  // namespace

ExitActionId add_exit_unlink(const char* path) {
    if (std::strlen(path) >= kExitPathSize) return kNoExitAction;
    const ExitActionId id = free_slot();
    if (id == kNoExitAction) return id;
    ExitAction& slot = exit_actions.slots[id];
    std::strcpy(slot.path, path);
    publish(slot, kUnlinkFile);
    return id;
}

bool change_exit_unlink(ExitActionId id, const char* path) {
    if (!valid(id) || std::strlen(path) >= kExitPathSize) return false;
    ExitAction& slot = exit_actions.slots[id];
    // Freed before the copy, so a signal during strcpy skips the slot instead of unlinking a
    // half-written name.
    release(slot);
    std::strcpy(slot.path, path);
    publish(slot, kUnlinkFile);
    return true;
}

ExitActionId add_exit_terminal_restore(int fd, const termios& settings) {
    const ExitActionId id = free_slot();
    if (id == kNoExitAction) return id;
    ExitAction& slot = exit_actions.slots[id];
    slot.fd = fd;
    slot.settings = settings;
    publish(slot, kRestoreTerminal);
    return id;
}

void remove_exit_action(ExitActionId id) {
    if (valid(id)) release(exit_actions.slots[id]);
}

void run_exit_actions() {
    for (int i = kExitActionSlots - 1; i >= 0; --i) {
        ExitAction& slot = exit_actions.slots[i];
        switch (slot.kind) {
            case kUnlinkFile: ::unlink(slot.path); break;
            case kRestoreTerminal: ::tcsetattr(slot.fd, TCSANOW, &slot.settings); break;
            default: break;
        }
        // Freed once done, so a later call does not repeat the action.
        release(slot);
    }
}

namespace {
// Start of a run: whatever an earlier run left registered is done now.
const RunResetStep reset_at_start{&run_exit_actions, ResetPhase::release};
}  // namespace

}  // namespace tesk
