// Symbol numbers of the receiver families and file formats, all related
// through one table keyed by the Garmin symbol number. Every lookup is a scan
// in table order (the first matching row wins) and never fails: a number
// without counterpart gives the fallback noted, mostly a default of settings.
#pragma once

#include <string_view>

#include "store/record.h"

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

// The names of symbols (GPX <sym>, Garmin units and their programs) come
// from one table keyed by the Garmin number: the name to write for a number,
// else the name of default_garmin_symbol.
const char* symbol_to_gpx(int garmin);
// The Garmin number of a symbol name (any case, surrounding blanks ignored):
// a name of that table or the cross-reference table's own name of a row;
// -1 for a name neither knows.
int find_gpx_symbol(std::string_view name);
// The same with default_garmin_symbol for an unknown name.
int symbol_from_gpx(std::string_view name);
// Sets the record's symbol from a name; an unknown name gives the default
// symbol and is kept in extras.symbol_name, as the file wrote it.
void set_symbol_from_gpx(CurrentRecord& record, std::string_view name);
// The name to write for a record: the name it was read with when no table
// knows that name, else the table's name of its symbol number.
std::string_view gpx_symbol_of(const CurrentRecord& record);

// -h D: prints the table and ends the run.
[[noreturn]] void list_symbols();

}  // namespace tesk
