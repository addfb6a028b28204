# Makes QUARNEX.COM from the linked ELF file and checks it (check_image): a
# fault in the image fails the build and leaves no .COM behind.
#   cmake -DELF=... -DCOM=... -DCHECK=<check_image> -P buildsys/make_com.cmake
execute_process(COMMAND objcopy -O binary ${ELF} ${COM} RESULT_VARIABLE copied)
if(NOT copied EQUAL 0)
  file(REMOVE ${COM})
  message(FATAL_ERROR "objcopy could not make ${COM}")
endif()
execute_process(COMMAND ${CHECK} ${ELF} ${COM} RESULT_VARIABLE checked)
if(NOT checked EQUAL 0)
  file(REMOVE ${COM})
  message(FATAL_ERROR "QUARNEX.COM fails its image check (above)")
endif()
