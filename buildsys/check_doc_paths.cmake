# Holds the paths a document names to the tree: every name in backquotes
# that is written as a path must be there.
#
#   cmake -DDOC=docs/architecture.md -DSOURCE_DIR=<tree> -P buildsys/check_doc_paths.cmake
#
# A name in backquotes is taken for a path when it is one word of letters,
# digits, "_", "-", "." and "*" (no spaces, no "<" or "::"), and it either
# holds a "/" or ends in the suffix of a file of the tree (.h, .cpp, .md, ...).
# Commands, options, test names (`ImageCheck.*`), types and placeholders
# (`test_<folder>`) are thus prose and not looked up; so are the paths under
# build/, which the build makes. A path whose first part is a top-level
# entry of the tree is looked up from the tree's top; any other (`board/`
# in the line of sim/, `probe.asm` beside the folder it is in) is a name
# relative to a folder the text names nearby and must end some path of the
# tree. A "*" matches as in a file glob, and the path must match at least one.
#
# Names each path that is not there and fails when there is one.

cmake_minimum_required(VERSION 3.25)

if(NOT DOC OR NOT SOURCE_DIR)
  message(FATAL_ERROR "check_doc_paths: give -DDOC=<file> -DSOURCE_DIR=<tree>")
endif()
get_filename_component(DOC "${DOC}" ABSOLUTE)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
get_filename_component(doc_name "${DOC}" NAME)

set(file_suffixes h cpp asm inc ld sh cmake md txt svg json)
list(JOIN file_suffixes "|" suffix_alternatives)

# The tree's top-level entries, and every path below them, less the build
# trees and git's own.
file(GLOB top_entries RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES true ${SOURCE_DIR}/*)
list(REMOVE_ITEM top_entries build .git)
set(tree_paths "")
foreach(entry IN LISTS top_entries)
  list(APPEND tree_paths ${entry})
  if(IS_DIRECTORY ${SOURCE_DIR}/${entry})
    file(GLOB_RECURSE below RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES true ${SOURCE_DIR}/${entry}/*)
    list(APPEND tree_paths ${below})
  endif()
endforeach()
# One path a line, so that a path is matched whole.
list(JOIN tree_paths "\n" tree_text)
set(tree_text "\n${tree_text}\n")

# A glob as a regular expression on a whole path.
function(glob_to_regex glob out)
  string(REGEX REPLACE "([][.+?^$()|\\\\{}])" "\\\\\\1" regex "${glob}")
  string(REPLACE "*" "[^/\n]*" regex "${regex}")
  set(${out} "${regex}" PARENT_SCOPE)
endfunction()

file(READ ${DOC} text)
string(REGEX MATCHALL "`[^`]+`" quoted "${text}")
set(missing 0)
set(checked "")
foreach(span IN LISTS quoted)
  string(REGEX REPLACE "^`(.*)`$" "\\1" name "${span}")
  if(NOT name MATCHES "^[A-Za-z0-9_.*-]+(/[A-Za-z0-9_.*-]+)*/?$")
    continue()
  endif()
  if(NOT name MATCHES "/" AND NOT name MATCHES "\\.(${suffix_alternatives})$")
    continue()
  endif()
  if(name MATCHES "^build/" OR name IN_LIST checked)
    continue()
  endif()
  list(APPEND checked "${name}")
  string(REGEX REPLACE "/$" "" path "${name}")
  glob_to_regex("${path}" regex)
  string(REGEX REPLACE "/.*" "" first "${path}")
  if(first IN_LIST top_entries)
    set(regex "\n${regex}\n")
  else()
    set(regex "[\n/]${regex}\n")
  endif()
  if(NOT tree_text MATCHES "${regex}")
    message("${doc_name}: `${name}` is not in the tree")
    math(EXPR missing "${missing} + 1")
  endif()
endforeach()

if(missing GREATER 0)
  message(FATAL_ERROR "${missing} path(s) in ${doc_name} not in the tree")
endif()
list(LENGTH checked count)
message("The ${count} paths ${doc_name} names are in the tree.")
