#include "serial/link_state.h"

namespace tesk {

LinkState link_state;

void reset_link_state() { link_state = LinkState{}; }

void close_port() { link_state.port_open = false; }

void restore_console() {}

void restore_terminal_from_signal() {}

}  // namespace tesk
