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
set(com_link_options
  -m16 -nostdlib -static -no-pie -Wl,-T,${linker_script} -Wl,--emit-relocs -Wl,--gc-sections
  -Wl,--build-id=none -Wl,-z,noexecstack -Wl,--no-warn-rwx-segments)

# The start-up code is the executable's own source: its _start comes first
# in the image and pulls in the rest from the libraries. The map file names
# every symbol's offset in the program's segment.
add_executable(quarnex_com_elf ${CMAKE_SOURCE_DIR}/dos/start.asm)
set_target_properties(quarnex_com_elf PROPERTIES OUTPUT_NAME QUARNEX.elf SUFFIX "" LINK_DEPENDS ${linker_script})
target_link_libraries(quarnex_com_elf PRIVATE "$<LINK_GROUP:RESCAN,${program_libraries}>")
target_link_options(quarnex_com_elf PRIVATE ${com_link_options} -Wl,-Map,${com_map})

# The image check is a host program: the same g++, without the DOS flags.
set(check_image ${CMAKE_BINARY_DIR}/check_image)
set(check_image_source ${CMAKE_SOURCE_DIR}/dos/image_check/check_image.cpp)
add_custom_command(OUTPUT ${check_image}
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -O2 -Wall -Wextra -o ${check_image} ${check_image_source}
  DEPENDS ${check_image_source}
  COMMENT "The image check (a host program)")

add_custom_command(OUTPUT ${com_file}
  COMMAND ${CMAKE_COMMAND} -DELF=${com_elf} -DCOM=${com_file} -DCHECK=${check_image}
          -P ${CMAKE_SOURCE_DIR}/dos/make_com.cmake
  DEPENDS quarnex_com_elf ${check_image} ${CMAKE_SOURCE_DIR}/dos/make_com.cmake
  COMMENT "QUARNEX.COM, checked")
add_custom_target(quarnex_com ALL DEPENDS ${com_file})

# The image check's own tests: the program passes it; an image with a symbol
# planted outside the program's memory does not, whichever way it got there.
enable_testing()
add_test(NAME ImageCheck.TheProgramPasses COMMAND ${check_image} ${com_elf} ${com_file})
set(plant_undefined_options "")
set(plant_at_zero_options -Wl,--defsym,planted_at_zero=0)
set(plant_far_options -Wl,--section-start,.planted_far=0x20000)
foreach(plant undefined at_zero far)
  add_executable(planted_${plant} ${CMAKE_SOURCE_DIR}/dos/start.asm
                 ${CMAKE_SOURCE_DIR}/dos/image_check/planted_${plant}.cpp)
  set_target_properties(planted_${plant} PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${linker_script})
  target_link_libraries(planted_${plant} PRIVATE "$<LINK_GROUP:RESCAN,${program_libraries}>")
  target_link_options(planted_${plant} PRIVATE ${com_link_options} -Wl,-u,planted_reference
                      ${plant_${plant}_options})
  add_dependencies(quarnex_com planted_${plant})
  add_test(NAME ImageCheck.RefusesASymbolPlanted_${plant}
           COMMAND ${check_image} $<TARGET_FILE:planted_${plant}> ${com_file})
  set_tests_properties(ImageCheck.RefusesASymbolPlanted_${plant} PROPERTIES
    PASS_REGULAR_EXPRESSION "(symbol |\\()planted_${plant}[ )][^\n]*(undefined|outside)[^\n]*\n(.*\n)*QUARNEX.COM: [0-9]+ fault\\(s\\) in the image")
endforeach()
# An image whose entry is not its first byte is refused too.
add_executable(planted_entry ${CMAKE_SOURCE_DIR}/dos/start.asm ${CMAKE_SOURCE_DIR}/dos/image_check/planted_far.cpp)
set_target_properties(planted_entry PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${linker_script})
target_link_libraries(planted_entry PRIVATE "$<LINK_GROUP:RESCAN,${program_libraries}>")
target_link_options(planted_entry PRIVATE ${com_link_options} -Wl,-e,dos_main)
add_dependencies(quarnex_com planted_entry)
add_test(NAME ImageCheck.RefusesAnEntryElsewhere COMMAND ${check_image} $<TARGET_FILE:planted_entry> ${com_file})
set_tests_properties(ImageCheck.RefusesAnEntryElsewhere PROPERTIES
  PASS_REGULAR_EXPRESSION "the program starts at 0x[0-9A-F]+, not at its first byte 0x0100")

# ... and the build step that makes the .COM fails on it, leaving no file.
add_test(NAME ImageCheck.APlantedSymbolFailsTheBuildStep
  COMMAND ${CMAKE_COMMAND} -DELF=$<TARGET_FILE:planted_at_zero> -DCOM=${CMAKE_BINARY_DIR}/PLANTED.COM
          -DCHECK=${check_image} -P ${CMAKE_SOURCE_DIR}/dos/make_com.cmake)
set_tests_properties(ImageCheck.APlantedSymbolFailsTheBuildStep PROPERTIES WILL_FAIL TRUE)
add_test(NAME ImageCheck.AFailedBuildStepLeavesNoFile
  COMMAND ${CMAKE_COMMAND} -E cat ${CMAKE_BINARY_DIR}/PLANTED.COM)
set_tests_properties(ImageCheck.AFailedBuildStepLeavesNoFile PROPERTIES
  WILL_FAIL TRUE DEPENDS ImageCheck.APlantedSymbolFailsTheBuildStep)
