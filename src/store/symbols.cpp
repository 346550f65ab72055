#include "store/symbols.h"

#include "core/messages.h"

namespace tesk {

int symbol_to_ozi(int) { return 0; }
int symbol_from_ozi(int) { return 18; }
int symbol_to_12xl(int) { return 0; }
int symbol_from_12xl(int) { return 18; }
int symbol_to_lowrance(int, int) { return 0; }
int symbol_from_lowrance(int) { return 18; }
int symbol_to_sa(int) { return 46; }
int symbol_from_sa(int) { return 18; }
void list_symbols() { terminate(0); }

}  // namespace tesk
