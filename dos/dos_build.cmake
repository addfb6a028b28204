# The DOS build (cmake -DQUARNEX_DOS=ON -DCMAKE_TOOLCHAIN_FILE=dos/toolchain.cmake,
# what `make dos` runs): the program's own layers, the sources the rules mark
# as built for both targets, compiled with the same per-layer include roots as
# in the host build, and linked with the DOS layer (dos/) into QUARNEX.COM.

enable_language(ASM_NASM)
# Small over fast, whatever the build type says: the image, its data, the
# stack and both heap blocks share one 64 KB segment.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Os>)
set(CMAKE_ASM_NASM_FLAGS "${CMAKE_ASM_NASM_FLAGS} -I${CMAKE_SOURCE_DIR}/dos/")
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wall> $<$<COMPILE_LANGUAGE:CXX>:-Wextra>
                    $<$<COMPILE_LANGUAGE:CXX>:-Wpedantic> $<$<COMPILE_LANGUAGE:CXX>:-Wshadow>
                    $<$<COMPILE_LANGUAGE:CXX>:-Wcast-qual>)
if(QUARNEX_WERROR)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Werror>)
endif()

set(QUARNEX_IMPLEMENTS_pc dos)
set(dos_layers ${QUARNEX_PORTABLE_LAYERS})
foreach(folder ${QUARNEX_LAYER_FOLDERS})
  if(QUARNEX_LAYER_${folder}_BUILT STREQUAL "dos")
    list(APPEND dos_layers ${folder})
  endif()
endforeach()
quarnex_add_layers(${dos_layers})

# Every library of the program, one group: the layers call each other both
# ways (the shell calls the Parts, the DOS layer calls the shell).
set(program_libraries "")
foreach(folder ${dos_layers})
  if(TARGET quarnex_${folder})
    list(APPEND program_libraries quarnex_${folder})
  endif()
endforeach()

# The generic system has no link groups of its own: GNU ld's.
set(CMAKE_CXX_LINK_GROUP_USING_RESCAN "LINKER:--start-group" "LINKER:--end-group")
set(CMAKE_CXX_LINK_GROUP_USING_RESCAN_SUPPORTED TRUE)

set(com_elf ${CMAKE_BINARY_DIR}/QUARNEX.elf)
set(com_map ${CMAKE_BINARY_DIR}/QUARNEX.map)
set(com_file ${CMAKE_BINARY_DIR}/QUARNEX.COM)
set(linker_script ${CMAKE_SOURCE_DIR}/dos/com.ld)

# The start-up code is the executable's own source: its _start comes first
# in the image and pulls in the rest from the libraries.
add_executable(quarnex_com_elf ${CMAKE_SOURCE_DIR}/dos/start.asm)
set_target_properties(quarnex_com_elf PROPERTIES OUTPUT_NAME QUARNEX.elf SUFFIX "")
target_link_libraries(quarnex_com_elf PRIVATE "$<LINK_GROUP:RESCAN,${program_libraries}>")
target_link_options(quarnex_com_elf PRIVATE
  -m16 -nostdlib -static -no-pie -Wl,--no-relax -Wl,-T,${linker_script} -Wl,--emit-relocs
  -Wl,--gc-sections -Wl,-Map,${com_map} -Wl,--build-id=none -Wl,-z,noexecstack -Wl,--no-warn-rwx-segments -Wl,-u,_start)
set_target_properties(quarnex_com_elf PROPERTIES LINK_DEPENDS ${linker_script})

add_custom_command(OUTPUT ${com_file}
  COMMAND objcopy -O binary ${com_elf} ${com_file}
  DEPENDS quarnex_com_elf
  COMMENT "QUARNEX.COM")
add_custom_target(quarnex_com ALL DEPENDS ${com_file})
