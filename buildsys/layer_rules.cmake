# Reads the layer rules of layers.cmake (at the tree's top) into variables:
#   QUARNEX_LAYER_FOLDERS            every folder, in the order of the rules
#   QUARNEX_LAYER_<folder>_BUILT     both, host, dos or any
#   QUARNEX_LAYER_<folder>_MAY       the folders it may include ("*": anything)
#   QUARNEX_LAYER_<folder>_SEES      the same with everything those may
#                                    include in turn (the include roots)
#   QUARNEX_PORTABLE_LAYERS          the folders built for both targets
# Include it with QUARNEX_RULES_FILE set to read another file (the tests).

if(NOT QUARNEX_RULES_FILE)
  get_filename_component(QUARNEX_RULES_FILE "${CMAKE_CURRENT_LIST_DIR}/../layers.cmake" ABSOLUTE)
endif()
include(${QUARNEX_RULES_FILE})

set(QUARNEX_LAYER_FOLDERS "")
set(QUARNEX_PORTABLE_LAYERS "")
foreach(rule IN LISTS QUARNEX_LAYER_RULES)
  if(NOT rule MATCHES "^[ ]*([a-z_]+)[ ]*\\|[ ]*(both|host|dos|any)[ ]*\\|[ ]*(.*)$")
    message(FATAL_ERROR "layers.cmake: cannot read the rule \"${rule}\"")
  endif()
  set(folder ${CMAKE_MATCH_1})
  set(QUARNEX_LAYER_${folder}_BUILT ${CMAKE_MATCH_2})
  string(STRIP "${CMAKE_MATCH_3}" may)
  separate_arguments(may UNIX_COMMAND "${may}")
  set(QUARNEX_LAYER_${folder}_MAY "${may}")
  list(APPEND QUARNEX_LAYER_FOLDERS ${folder})
  if(CMAKE_MATCH_2 STREQUAL "both")
    list(APPEND QUARNEX_PORTABLE_LAYERS ${folder})
  endif()
endforeach()

foreach(folder IN LISTS QUARNEX_LAYER_FOLDERS)
  foreach(target IN LISTS QUARNEX_LAYER_${folder}_MAY)
    if(NOT target STREQUAL "*" AND NOT DEFINED QUARNEX_LAYER_${target}_BUILT)
      message(FATAL_ERROR "layers.cmake: ${folder} may include ${target}, which has no rule")
    endif()
  endforeach()
endforeach()

# The closure, by walking the rules until nothing is added.
foreach(folder IN LISTS QUARNEX_LAYER_FOLDERS)
  set(sees ${QUARNEX_LAYER_${folder}_MAY})
  list(FIND sees "*" wildcard_at)
  if(wildcard_at EQUAL -1)
    set(pending ${sees})
    while(pending)
      list(POP_FRONT pending next)
      foreach(below IN LISTS QUARNEX_LAYER_${next}_MAY)
        list(FIND sees ${below} seen)
        if(seen EQUAL -1 AND NOT below STREQUAL folder)
          list(APPEND sees ${below})
          list(APPEND pending ${below})
        endif()
      endforeach()
    endwhile()
  endif()
  set(QUARNEX_LAYER_${folder}_SEES "${sees}")
endforeach()
