# Builds the layers of layers.cmake as one library each, seeing only the
# headers the rules let it see: every folder gets an include root of its own
# in the build tree (a directory holding one link, named after the folder,
# to the source folder), and a library is given the roots of its own folder
# and of the layers below it, so that "folder/file.h" from a layer above is
# not found at compile time.
#
# Needs buildsys/layer_rules.cmake read first. A layer with no sources of its
# own (pc/, an interface) is a root only; a layer that may include it links
# what implements it on this target: set QUARNEX_IMPLEMENTS_<layer> to those
# folders before calling quarnex_add_layers.

function(quarnex_layer_root folder out)
  set(root ${CMAKE_BINARY_DIR}/layer_roots/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# The include roots a folder's code is compiled with.
function(quarnex_layer_include_roots folder out)
  set(roots "")
  foreach(seen ${folder} ${QUARNEX_LAYER_${folder}_SEES})
    if(seen STREQUAL "*")
      list(APPEND roots ${CMAKE_SOURCE_DIR})
    else()
      quarnex_layer_root(${seen} root)
      list(APPEND roots ${root})
    endif()
  endforeach()
  set(${out} ${roots} PARENT_SCOPE)
endfunction()

# The simulated machine keeps its devices in sub-folders by kind (board/,
# st506/, drive/): its library takes theirs too. Elsewhere a sub-folder is
# not part of the layer's library (buildsys/image_check/ is a host program).
set(QUARNEX_LAYERS_IN_SUBFOLDERS sim)

# The sources of a folder's library: its .cpp files, less those matching an
# EXCLUDE regex.
function(quarnex_layer_sources folder out)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  if(folder IN_LIST QUARNEX_LAYERS_IN_SUBFOLDERS)
    file(GLOB nested CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*/*.cpp)
    list(APPEND sources ${nested})
  endif()
  if(ARGN)
    list(FILTER sources EXCLUDE REGEX "${ARGN}")
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# quarnex_add_layers(<folder>...): a library quarnex_<folder> for each folder
# with sources, linked to the libraries of the layers it may include.
function(quarnex_add_layers)
  foreach(folder ${ARGN})
    quarnex_layer_sources(${folder} sources)
    if(sources)
      add_library(quarnex_${folder} STATIC ${sources})
      quarnex_layer_include_roots(${folder} roots)
      target_include_directories(quarnex_${folder} PRIVATE ${roots})
    endif()
  endforeach()
  foreach(folder ${ARGN})
    if(TARGET quarnex_${folder})
      quarnex_link_layer(quarnex_${folder} ${folder})
    endif()
  endforeach()
endfunction()

# Links a target to the libraries of the layers its folder may include, and
# to what implements an interface layer among them.
function(quarnex_link_layer target folder)
  foreach(below ${QUARNEX_LAYER_${folder}_MAY})
    set(libraries ${below})
    if(DEFINED QUARNEX_IMPLEMENTS_${below})
      set(libraries ${QUARNEX_IMPLEMENTS_${below}})
    endif()
    foreach(library ${libraries})
      if(TARGET quarnex_${library} AND NOT library STREQUAL folder)
        target_link_libraries(${target} PRIVATE quarnex_${library})
      endif()
    endforeach()
  endforeach()
endfunction()
