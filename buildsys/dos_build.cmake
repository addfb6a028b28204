# The DOS build (cmake -DQUARNEX_DOS=ON -DCMAKE_TOOLCHAIN_FILE=buildsys/toolchain.cmake,
# what `make dos` runs): the program's own layers, the sources the rules mark
# as built for both targets, compiled with the same per-layer include roots as
# in the host build, and linked with the DOS layers (the start-up of
# dos_startup/, the PC services of dos_services/) into QUARNEX.COM.

enable_language(ASM_NASM)
# Small over fast, whatever the build type says: the code has one 64 KB
# segment, and the data, the stack and both heap blocks share another.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Os>)
set(CMAKE_ASM_NASM_FLAGS "${CMAKE_ASM_NASM_FLAGS} -I${CMAKE_SOURCE_DIR}/dos_startup/")
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wall> $<$<COMPILE_LANGUAGE:CXX>:-Wextra>
                    $<$<COMPILE_LANGUAGE:CXX>:-Wpedantic> $<$<COMPILE_LANGUAGE:CXX>:-Wshadow>
                    $<$<COMPILE_LANGUAGE:CXX>:-Wcast-qual>)
if(QUARNEX_WERROR)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Werror>)
endif()

set(QUARNEX_IMPLEMENTS_pc dos_services)
set(dos_layers ${QUARNEX_PORTABLE_LAYERS})
foreach(folder ${QUARNEX_LAYER_FOLDERS})
  if(QUARNEX_LAYER_${folder}_BUILT STREQUAL "dos")
    list(APPEND dos_layers ${folder})
  endif()
endforeach()
quarnex_add_layers(${dos_layers})

# Every library of the program, one group: the layers call each other both
# ways (the shell calls the Parts, dos_startup/ calls the shell).
set(program_libraries "")
foreach(folder ${dos_layers})
  if(TARGET quarnex_${folder})
    list(APPEND program_libraries quarnex_${folder})
  endif()
endforeach()

# The generic system has no link groups of its own: GNU ld's.
set(CMAKE_CXX_LINK_GROUP_USING_RESCAN "LINKER:--start-group" "LINKER:--end-group")
set(CMAKE_CXX_LINK_GROUP_USING_RESCAN_SUPPORTED TRUE)

# The heap block's size is written once, as the program state's
# kHeapBlockBytes: the linker script and the image check read it from there.
set(program_state_header ${CMAKE_SOURCE_DIR}/state/program_state.h)
file(STRINGS ${program_state_header} heap_block_line REGEX "kHeapBlockBytes = [0-9]+;")
string(REGEX MATCH "[0-9]+" heap_block_bytes "${heap_block_line}")
if(NOT heap_block_bytes)
  message(FATAL_ERROR "state/program_state.h: no 'kHeapBlockBytes = <number>;' for the linker script")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${program_state_header})

set(com_elf ${CMAKE_BINARY_DIR}/QUARNEX.elf)
set(com_map ${CMAKE_BINARY_DIR}/QUARNEX.map)
set(com_file ${CMAKE_BINARY_DIR}/QUARNEX.COM)
set(linker_script ${CMAKE_SOURCE_DIR}/dos_startup/com.ld)
set(com_link_options
  -m16 -nostdlib -static -no-pie -Wl,--emit-relocs -Wl,--gc-sections
  -Wl,--build-id=none -Wl,-z,noexecstack -Wl,--no-warn-rwx-segments -Wl,--no-check-sections
  -Wl,--defsym,QUARNEX_HEAP_BLOCK_BYTES=${heap_block_bytes})
# (--no-check-sections: the code's and the data's offsets overlap, each in
# its own segment; the image check holds each section to its segment and to
# its place in the file instead.)

# The start-up code is the executable's own source: its _start comes first
# in the image and pulls in the rest from the libraries. The map file names
# every symbol's offset in its segment.
add_executable(quarnex_com_elf ${CMAKE_SOURCE_DIR}/dos_startup/start.asm)
set_target_properties(quarnex_com_elf PROPERTIES OUTPUT_NAME QUARNEX.elf SUFFIX "" LINK_DEPENDS ${linker_script})
target_link_libraries(quarnex_com_elf PRIVATE "$<LINK_GROUP:RESCAN,${program_libraries}>")
target_link_options(quarnex_com_elf PRIVATE ${com_link_options} -Wl,-T,${linker_script} -Wl,-Map,${com_map})

# The program with room taken: GROWN.COM, QUARNEX.COM with 20 KB more code
# and 12 KB more initialised data planted in it (buildsys/image_check/
# planted_growth.asm), made and checked as QUARNEX.COM is; the harness runs
# the README's job with it (tests/dos_e2e).
set(grown_elf ${CMAKE_BINARY_DIR}/GROWN.elf)
set(grown_file ${CMAKE_BINARY_DIR}/GROWN.COM)
add_executable(quarnex_grown_elf ${CMAKE_SOURCE_DIR}/dos_startup/start.asm ${CMAKE_SOURCE_DIR}/buildsys/image_check/planted_growth.asm)
set_target_properties(quarnex_grown_elf PROPERTIES OUTPUT_NAME GROWN.elf SUFFIX "" LINK_DEPENDS ${linker_script})
target_link_libraries(quarnex_grown_elf PRIVATE "$<LINK_GROUP:RESCAN,${program_libraries}>")
target_link_options(quarnex_grown_elf PRIVATE ${com_link_options} -Wl,-T,${linker_script} -Wl,-u,planted_growth_code)

# The image check is a host program: the same g++, without the DOS flags.
set(check_image ${CMAKE_BINARY_DIR}/check_image)
set(check_image_sources ${CMAKE_SOURCE_DIR}/buildsys/image_check/check_image.cpp
                        ${CMAKE_SOURCE_DIR}/buildsys/image_check/instruction_fields.cpp)
add_custom_command(OUTPUT ${check_image}
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -O2 -Wall -Wextra -I${CMAKE_SOURCE_DIR} -o ${check_image} ${check_image_sources}
  DEPENDS ${check_image_sources} ${CMAKE_SOURCE_DIR}/buildsys/image_check/instruction_fields.h ${program_state_header}
  COMMENT "The image check (a host program)")

add_custom_command(OUTPUT ${com_file}
  COMMAND ${CMAKE_COMMAND} -DELF=${com_elf} -DCOM=${com_file} -DCHECK=${check_image}
          -P ${CMAKE_SOURCE_DIR}/buildsys/make_com.cmake
  DEPENDS quarnex_com_elf ${check_image} ${CMAKE_SOURCE_DIR}/buildsys/make_com.cmake
  COMMENT "QUARNEX.COM, checked")
add_custom_command(OUTPUT ${grown_file}
  COMMAND ${CMAKE_COMMAND} -DELF=${grown_elf} -DCOM=${grown_file} -DCHECK=${check_image}
          -P ${CMAKE_SOURCE_DIR}/buildsys/make_com.cmake
  DEPENDS quarnex_grown_elf ${check_image} ${CMAKE_SOURCE_DIR}/buildsys/make_com.cmake
  COMMENT "GROWN.COM (QUARNEX.COM with 20 KB more code and 12 KB more data), checked")
add_custom_target(quarnex_com ALL DEPENDS ${com_file} ${grown_file})

# The image check's own tests: the program passes it; an image with a fault
# planted in it does not, each fault with the check's own words for it.
enable_testing()
add_test(NAME ImageCheck.TheProgramPasses COMMAND ${check_image} ${com_elf} ${com_file})

# A planted image: the program linked with one more source (whose
# planted_reference the link keeps) and the given link options, by the
# program's linker script unless PLANTED_SCRIPT names another.
function(quarnex_planted_image name source)
  if(NOT PLANTED_SCRIPT)
    set(PLANTED_SCRIPT ${linker_script})
  endif()
  add_executable(planted_${name} ${CMAKE_SOURCE_DIR}/dos_startup/start.asm ${source})
  set_target_properties(planted_${name} PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${PLANTED_SCRIPT})
  target_link_libraries(planted_${name} PRIVATE "$<LINK_GROUP:RESCAN,${program_libraries}>")
  target_link_options(planted_${name} PRIVATE ${com_link_options} -Wl,-T,${PLANTED_SCRIPT} -Wl,-u,planted_reference
                      ${ARGN})
  # Its own flat file, so that the check sees a file that fits its image.
  add_custom_command(TARGET planted_${name} POST_BUILD
    COMMAND objcopy -O binary $<TARGET_FILE:planted_${name}> ${CMAKE_BINARY_DIR}/planted_${name}.com)
  add_dependencies(quarnex_com planted_${name})
endfunction()

# Each plant's fault in the check's words (naming the plant's symbol, or the
# symbol its relocation names), then the count of faults.
set(refused_end "[^\n]*\n(.*\n)*QUARNEX.COM: [0-9]+ fault\\(s\\) in the image")
set(planted_faults
  "undefined|symbol planted_undefined is undefined"
  "at_zero|symbol planted_at_zero at 0x0000 is absolute, outside the program's memory"
  "far|symbol planted_far at 0x20000[^\n]* lies outside the data segment's"
  "long|symbol planted_long at 0x[0-9A-F]+..0x1[0-9A-F]+ lies outside the data segment's"
  "prefix|symbol planted_prefix at 0x0050[^\n]* lies outside the code segment's"
  "code_read_moffs|\\(planted_code_read_moffs\\): the instruction at 0x[0-9A-F]+ reads the code address 0x[0-9A-F]+ as data"
  "code_read_modrm|\\(planted_code_read_modrm\\): the instruction at 0x[0-9A-F]+ reads the code address 0x[0-9A-F]+ as data"
  "data_through_cs|\\(planted_data_through_cs\\): the instruction at 0x[0-9A-F]+ reads the data address 0x[0-9A-F]+ through CS"
  "call_to_data|\\(planted_call_to_data\\) makes a call or jump go to 0x[0-9A-F]+, a data address where a code address belongs"
  "code_pointer_past_code|in .data \\(__code_end\\) leaves the address 0x[0-9A-F]+, outside the code segment's")
set(planted_undefined_options "")
set(planted_at_zero_options -Wl,--defsym,planted_at_zero=0)
set(planted_far_options -Wl,--section-start,.planted_far=0x20000)
set(planted_prefix_options -Wl,--section-start,.planted_prefix=0x50)
foreach(entry ${planted_faults})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 plant)
  list(GET entry 1 words)
  quarnex_planted_image(${plant} ${CMAKE_SOURCE_DIR}/buildsys/image_check/planted_${plant}.cpp ${planted_${plant}_options})
  add_test(NAME ImageCheck.RefusesAPlant_${plant}
           COMMAND ${check_image} $<TARGET_FILE:planted_${plant}> ${CMAKE_BINARY_DIR}/planted_${plant}.com)
  set_tests_properties(ImageCheck.RefusesAPlant_${plant} PROPERTIES PASS_REGULAR_EXPRESSION "${words}${refused_end}")
endforeach()

# A function's address taken as an immediate is a function pointer: passed.
quarnex_planted_image(function_pointer ${CMAKE_SOURCE_DIR}/buildsys/image_check/planted_function_pointer.cpp)
add_test(NAME ImageCheck.PassesAFunctionPointerInTheCode
         COMMAND ${check_image} $<TARGET_FILE:planted_function_pointer> ${CMAKE_BINARY_DIR}/planted_function_pointer.com)
set_tests_properties(ImageCheck.PassesAFunctionPointerInTheCode PROPERTIES FAIL_REGULAR_EXPRESSION "fault")

# An image whose entry is not its first byte is refused too.
quarnex_planted_image(entry ${CMAKE_SOURCE_DIR}/buildsys/image_check/planted_function_pointer.cpp -Wl,-e,dos_main)
add_test(NAME ImageCheck.RefusesAnEntryElsewhere
         COMMAND ${check_image} $<TARGET_FILE:planted_entry> ${CMAKE_BINARY_DIR}/planted_entry.com)
set_tests_properties(ImageCheck.RefusesAnEntryElsewhere PROPERTIES
  PASS_REGULAR_EXPRESSION "the program starts at 0x[0-9A-F]+, not at its first byte 0x0100")

# Faults of the linker script itself: the program linked by a copy of it
# with one line changed, each refused with the check's words for it.
file(READ ${linker_script} script_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${linker_script})
function(quarnex_planted_script name from to words)
  string(REPLACE "${from}" "${to}" planted_text "${script_text}")
  if(planted_text STREQUAL script_text)
    message(FATAL_ERROR "dos_startup/com.ld: no '${from}' to plant ${name} in")
  endif()
  set(PLANTED_SCRIPT ${CMAKE_BINARY_DIR}/planted_${name}.ld)
  file(WRITE ${PLANTED_SCRIPT} "${planted_text}")
  quarnex_planted_image(${name} ${CMAKE_SOURCE_DIR}/buildsys/image_check/planted_function_pointer.cpp)
  add_test(NAME ImageCheck.RefusesAScriptPlant_${name}
           COMMAND ${check_image} $<TARGET_FILE:planted_${name}> ${CMAKE_BINARY_DIR}/planted_${name}.com)
  set_tests_properties(ImageCheck.RefusesAScriptPlant_${name} PROPERTIES PASS_REGULAR_EXPRESSION "${words}")
endfunction()
# The heap 4 bytes off its paragraph.
quarnex_planted_script(misaligned_heap "__heap_start = ALIGN(16);" "__heap_start = ALIGN(16) + 4;"
                       "the heap does not start on a paragraph above the stack")
# The data from offset 0, where a datum would be the null pointer.
quarnex_planted_script(data_at_zero "    . = 0x10;\n    .data :" "    . = 0;\n    .data :"
                       "the data starts at offset 0")
# The data a paragraph after the code's end in the file, a gap between them.
quarnex_planted_script(data_after_a_gap ".data : AT(__code_end)" ".data : AT(__code_end + 16)"
                       "the data starts in the file at 0x[0-9A-F]+, not right after the code at 0x[0-9A-F]+")

# A file longer than the boot floppy loads.
quarnex_planted_image(oversized ${CMAKE_SOURCE_DIR}/buildsys/image_check/planted_oversized.asm)
add_test(NAME ImageCheck.RefusesAFileTooLongForTheBootFloppy
         COMMAND ${check_image} $<TARGET_FILE:planted_oversized> ${CMAKE_BINARY_DIR}/planted_oversized.com)
set_tests_properties(ImageCheck.RefusesAFileTooLongForTheBootFloppy PROPERTIES
  PASS_REGULAR_EXPRESSION "the file has [0-9]+ bytes, more than the 65024 the boot floppy loads")

# The program's own ELF file with a .COM whose last byte, the data's, differs.
add_test(NAME ImageCheck.RefusesAFileWhoseDataDiffers
  COMMAND sh -c "cp \"$1\" \"$2\" && size=$(wc -c < \"$2\") && printf '\\252' | dd of=\"$2\" bs=1 seek=$((size - 1)) conv=notrunc 2>/dev/null && \"$3\" \"$4\" \"$2\""
          sh ${com_file} ${CMAKE_BINARY_DIR}/CHANGED.COM ${check_image} ${com_elf})
set_tests_properties(ImageCheck.RefusesAFileWhoseDataDiffers PROPERTIES
  PASS_REGULAR_EXPRESSION "section .data is not in the file at 0x[0-9A-F]+, where its segment's offset 0x[0-9A-F]+ puts it")

# The program's own ELF file with a .COM one byte longer than its code and data.
add_test(NAME ImageCheck.RefusesAFileOneByteLonger
  COMMAND sh -c "cat \"$1\" > \"$2\" && printf x >> \"$2\" && \"$3\" \"$4\" \"$2\""
          sh ${com_file} ${CMAKE_BINARY_DIR}/LONGER.COM ${check_image} ${com_elf})
set_tests_properties(ImageCheck.RefusesAFileOneByteLonger PROPERTIES
  PASS_REGULAR_EXPRESSION "the file has [0-9]+ bytes, the image's code and data [0-9]+")

# The program with room taken is made, passes and holds what was planted.
add_test(NAME ImageCheck.TheGrownProgramHasItsPlant
  COMMAND ${CMAKE_COMMAND} -DCHECK=${check_image} -DBASE_ELF=${com_elf} -DBASE_COM=${com_file}
          -DGROWN_ELF=${grown_elf} -DGROWN_COM=${grown_file} -P ${CMAKE_SOURCE_DIR}/buildsys/image_check/compare_growth.cmake)

# ... and the build step that makes the .COM fails on it, leaving no file.
add_test(NAME ImageCheck.APlantedSymbolFailsTheBuildStep
  COMMAND ${CMAKE_COMMAND} -DELF=$<TARGET_FILE:planted_at_zero> -DCOM=${CMAKE_BINARY_DIR}/PLANTED.COM
          -DCHECK=${check_image} -P ${CMAKE_SOURCE_DIR}/buildsys/make_com.cmake)
set_tests_properties(ImageCheck.APlantedSymbolFailsTheBuildStep PROPERTIES WILL_FAIL TRUE)
add_test(NAME ImageCheck.AFailedBuildStepLeavesNoFile
  COMMAND ${CMAKE_COMMAND} -E cat ${CMAKE_BINARY_DIR}/PLANTED.COM)
set_tests_properties(ImageCheck.AFailedBuildStepLeavesNoFile PROPERTIES
  WILL_FAIL TRUE DEPENDS ImageCheck.APlantedSymbolFailsTheBuildStep)
