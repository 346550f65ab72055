// Symbol numbers of the receiver families and file formats, all related
// through one table keyed by the Garmin symbol number.
#pragma once

namespace tesk {

int symbol_to_ozi(int garmin);
int symbol_from_ozi(int ozi);
int symbol_to_12xl(int garmin);
int symbol_from_12xl(int icon);
// icon_symbols: the number of icon symbols the receiver reported (0: not reduced).
int symbol_to_lowrance(int garmin, int icon_symbols);
int symbol_from_lowrance(int lowrance);
int symbol_to_sa(int garmin);
int symbol_from_sa(int sa_object);
// -h D: prints the table and ends the run.
[[noreturn]] void list_symbols();

}  // namespace tesk
