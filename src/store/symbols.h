// Symbol numbers of the receiver families and file formats, all related
// through one table keyed by the Garmin symbol number. Every lookup is a scan
// in table order (the first matching row wins) and never fails: a number
// without counterpart gives the fallback noted, mostly a default of settings.
#pragma once

#include <string_view>

namespace tesk {

// OziExplorer number of the symbol family (Garmin: the OziExplorer column,
// Lowrance: the Lowrance column); 0 when there is none.
int symbol_to_ozi(int garmin);
// Garmin symbol of an OziExplorer number of the symbol family, else
// default_garmin_symbol.
int symbol_from_ozi(int ozi);
// 12XL icon; -1 for a known symbol without one, default_12xl_icon for an
// unknown symbol.
int symbol_to_12xl(int garmin);
int symbol_from_12xl(int icon);
// Lowrance/Eagle icon (default_lowrance_icon when there is none), reduced to
// 0 .. icon_symbols - 1. A receiver that reported no icon symbols
// (icon_symbols 0) leaves the number as it is.
int symbol_to_lowrance(int garmin, int icon_symbols);
int symbol_from_lowrance(int lowrance);
// Street Atlas object; the -w X pair comes first, default_sa_object when none.
int symbol_to_sa(int garmin);
// The object number is taken as one byte; the -w X pair comes first.
int symbol_from_sa(int sa_object);
// The *_from_* lookups never match a negative number: -1 in the table means
// "no counterpart". Their fallback is default_garmin_symbol.

// The symbol name of GPX files (the name Garmin's own software writes,
// "Boat Ramp"); a number without a row gives the name of default_garmin_symbol.
const char* symbol_to_gpx(int garmin);
// The symbol of a GPX name: the GPX name or the table's own name of a row,
// compared without regard to case and surrounding blanks; an unknown name
// gives default_garmin_symbol.
int symbol_from_gpx(std::string_view name);

// -h D: prints the table and ends the run.
[[noreturn]] void list_symbols();

}  // namespace tesk
