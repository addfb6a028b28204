# Checks the #include lines of the tree against its layers (layers.cmake):
# a file may include headers of its own folder and of the folders its rule
# names, never of one above. Only the terminal front end (and its tests) includes curses.
# And the namespaces the files open: a folder's code is in quarnex::<folder>
# or plain quarnex, so a file never opens the namespace of another folder
# (layers.cmake says why, and what test code may open).
#
#   cmake -DSOURCE_DIR=<tree> -P buildsys/check_layers.cmake
#
# Prints every include that breaks a rule, as "file:line: includes <header> ...",
# and every namespace opened out of place, as "file:line: opens namespace ...",
# and fails when there is one. A folder with no rule fails too, so a new folder
# has to be given its place in layers.cmake.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: give the tree as -DSOURCE_DIR=<folder>")
endif()
# A relative folder is taken from where cmake runs, as a user would mean it.
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

# What each top-level folder may include, besides itself: the rules of
# layers.cmake (another rules file may be given as -DQUARNEX_RULES_FILE=...).
include(${CMAKE_CURRENT_LIST_DIR}/layer_rules.cmake)
foreach(folder ${QUARNEX_LAYER_FOLDERS})
  set(may_include_${folder} "${QUARNEX_LAYER_${folder}_MAY}")
endforeach()

# The system headers of curses, and the folders that may include them.
set(curses_headers "^(curses\\.h|ncurses\\.h|term\\.h|ncursesw/.*)$")
set(curses_users "^(terminal|tests/terminal)/")

file(GLOB top_level RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES true ${SOURCE_DIR}/*)
set(files "")
foreach(folder ${top_level})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder} OR folder MATCHES "^(\\.|build$|docs$)")
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  # Test data is not code (the check's own broken tree lives there).
  list(FILTER found EXCLUDE REGEX "^tests/data/")
  list(APPEND files ${found})
endforeach()
list(SORT files)

# The namespace a file of the tree may open besides plain quarnex and names
# of no folder: its folder's own. A test opens no namespace of the folder it
# tests either (it names what it tests, or says "using namespace").
function(own_namespaces file result)
  string(REGEX MATCH "^[^/]+" top ${file})
  set(${result} ${top} PARENT_SCOPE)
endfunction()

set(broken 0)
set(misplaced 0)
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" folder ${file})
  if(NOT DEFINED may_include_${folder})
    message("${file}: folder ${folder}/ has no place in the layers (layers.cmake)")
    math(EXPR broken "${broken} + 1")
    continue()
  endif()
  set(allowed ${may_include_${folder}})
  file(STRINGS ${SOURCE_DIR}/${file} lines)
  set(number 0)
  own_namespaces(${file} own)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    # namespace quarnex::<name>... { or a nested namespace <name>... {
    if(line MATCHES "^[ \t]*(inline[ \t]+)?namespace[ \t]+([A-Za-z_][A-Za-z_0-9:]*)[ \t]*{")
      set(opened ${CMAKE_MATCH_2})
      string(REGEX REPLACE "^quarnex(::|$)" "" inner "${opened}")
      string(REGEX MATCH "^[A-Za-z_0-9]+" first "${inner}")
      if(first AND DEFINED may_include_${first})
        list(FIND own ${first} at)
        if(at EQUAL -1)
          string(REPLACE ";" " or quarnex::" what "${own}")
          message("${file}:${number}: opens namespace ${opened}: the code of ${folder}/ is in quarnex::${what} or plain quarnex")
          math(EXPR misplaced "${misplaced} + 1")
        endif()
      endif()
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(header ${CMAKE_MATCH_2})
    if(CMAKE_MATCH_1 STREQUAL "<")
      if(header MATCHES "${curses_headers}" AND NOT file MATCHES "${curses_users}")
        message("${file}:${number}: includes <${header}>: only terminal/ uses curses")
        math(EXPR broken "${broken} + 1")
      endif()
      continue()
    endif()
    if(NOT header MATCHES "^([^/]+)/")
      message("${file}:${number}: includes \"${header}\": name headers from the tree's top, folder first")
      math(EXPR broken "${broken} + 1")
      continue()
    endif()
    set(target ${CMAKE_MATCH_1})
    if(target STREQUAL folder OR "${allowed}" STREQUAL "*")
      continue()
    endif()
    list(FIND allowed ${target} at)
    if(at EQUAL -1)
      if("${allowed}" STREQUAL "")
        set(what "nothing outside ${folder}/")
      else()
        string(REPLACE ";" "/, " what "${allowed}")
        set(what "only ${what}/")
      endif()
      message("${file}:${number}: includes \"${header}\": ${folder}/ may include ${what}")
      math(EXPR broken "${broken} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files checked)
if(broken GREATER 0 OR misplaced GREATER 0)
  message(FATAL_ERROR "${broken} include(s) break the layers, ${misplaced} namespace(s) name another folder (${checked} files checked)")
endif()
message("The includes and namespaces of ${checked} files keep to the layers.")
