# The build's test of the program's room: GROWN.COM, the program with code and
# data planted in it, holds at least 20 KB more code and 12 KB more data than
# QUARNEX.COM by the image check's own figures (so the link kept the plant),
# and needs more memory than one 64 KB segment could give.
#   cmake -DCHECK=<check_image> -DBASE_ELF= -DBASE_COM= -DGROWN_ELF= -DGROWN_COM= -P compare_growth.cmake
function(figures elf com prefix)
  execute_process(COMMAND ${CHECK} ${elf} ${com} OUTPUT_VARIABLE line RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${com} fails its image check")
  endif()
  message("${line}")
  if(NOT line MATCHES "code ([0-9]+), free [-0-9]+; .*: data ([0-9]+), .*; ([0-9]+) bytes of memory from")
    message(FATAL_ERROR "no figures in: ${line}")
  endif()
  set(${prefix}_code ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${prefix}_data ${CMAKE_MATCH_2} PARENT_SCOPE)
  set(${prefix}_memory ${CMAKE_MATCH_3} PARENT_SCOPE)
endfunction()

figures(${BASE_ELF} ${BASE_COM} base)
figures(${GROWN_ELF} ${GROWN_COM} grown)
math(EXPR more_code "${grown_code} - ${base_code}")
math(EXPR more_data "${grown_data} - ${base_data}")
if(more_code LESS 20480 OR more_data LESS 12288)
  message(FATAL_ERROR "GROWN.COM has ${more_code} bytes more code and ${more_data} more data, not 20480 and 12288")
endif()
if(NOT grown_memory GREATER 65536)
  message(FATAL_ERROR "GROWN.COM needs ${grown_memory} bytes, which one 64 KB segment would hold")
endif()
message("GROWN.COM: ${more_code} bytes more code, ${more_data} more data, ${grown_memory} bytes of memory in all")
