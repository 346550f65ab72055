# Checks that includes between the folders of src/ point one way and that no
# two modules (a .h with its .cpp) include each other, directly or round a
# loop. Run as: cmake -DSRC=<src dir> -P check_layers.cmake
#
# The layers, lowest first. Each layer may include the layers below it; the
# folders of one layer (joined by |) may not include each other.
set(LAYERS
  "base"
  "store"
  "geo"
  "serial"
  "text"
  "filters"
  "formats|streetatlas"
  "nmea"
  "garmin|lowrance"
  "app")

if(NOT SRC)
  message(FATAL_ERROR "usage: cmake -DSRC=<src dir> -P check_layers.cmake")
endif()

get_filename_component(SRC "${SRC}" ABSOLUTE)
set(level 0)
foreach(layer ${LAYERS})
  string(REPLACE "|" ";" folders "${layer}")
  foreach(folder ${folders})
    set(LEVEL_${folder} ${level})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
set(problems "")
set(modules "")
foreach(file ${files})
  get_filename_component(folder ${file} DIRECTORY)
  get_filename_component(stem ${file} NAME_WE)
  if(NOT DEFINED LEVEL_${folder})
    string(APPEND problems "${file}: folder '${folder}' is in no layer\n")
    continue()
  endif()
  set(module "${folder}/${stem}")
  list(APPEND modules ${module})
  file(STRINGS ${SRC}/${file} lines REGEX "^#include \"")
  foreach(line ${lines})
    string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" target "${line}")
    get_filename_component(to_folder ${target} DIRECTORY)
    get_filename_component(to_stem ${target} NAME_WE)
    if(NOT DEFINED LEVEL_${to_folder})
      string(APPEND problems "${file}: includes ${target} from no layer\n")
    elseif(NOT to_folder STREQUAL folder AND NOT LEVEL_${to_folder} LESS LEVEL_${folder})
      string(APPEND problems "${file}: includes ${target} of a layer not below ${folder}\n")
    endif()
    set(to "${to_folder}/${to_stem}")
    if(NOT to STREQUAL module)
      list(APPEND EDGES_${module} ${to})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES modules)

# Depth-first search for loops among the modules. A module's state is 1
# while it is on the path being walked and 2 once everything it reaches has
# been walked; reaching a module in state 1 closes a loop. The states live in
# global properties so that every level of the recursion sees them.
function(walk module path)
  get_property(state GLOBAL PROPERTY STATE_${module})
  if(state EQUAL 2)
    return()
  endif()
  if(state EQUAL 1)
    set_property(GLOBAL APPEND_STRING PROPERTY LOOPS "loop: ${path} -> ${module}\n")
    return()
  endif()
  set_property(GLOBAL PROPERTY STATE_${module} 1)
  foreach(to ${EDGES_${module}})
    if(path)
      walk(${to} "${path} -> ${module}")
    else()
      walk(${to} "${module}")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY STATE_${module} 2)
endfunction()

foreach(module ${modules})
  walk(${module} "")
endforeach()
get_property(loops GLOBAL PROPERTY LOOPS)
string(APPEND problems "${loops}")

if(problems)
  message(FATAL_ERROR "Includes against the layers:\n${problems}")
endif()
list(LENGTH files count)
message(STATUS "${count} files: every include points down, no loop")
