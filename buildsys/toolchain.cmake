# QUARNEX.COM: 16-bit real-mode code for a 386 or later, from the host's own
# g++ (-m16 needs the 32-bit headers of g++-multilib) and nasm.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_NASM_COMPILER nasm)
# -mregparm=3 (the first three arguments in registers) and
# -fomit-frame-pointer make about 1.6 KB less code, in a code segment of
# 64 KB at most; every object of the program,
# its small C library included, is built so.
# The stack is 4 KB: a function whose frame alone takes a quarter of it is
# refused (a 5,000-byte temporary of the program state once overran the
# stack into the command line's arguments).
# Nothing can be linked before the program's own start-up and C library are.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pie -fno-pic -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-stack-protector -ffunction-sections -fdata-sections -mregparm=3 -fomit-frame-pointer -Werror=frame-larger-than=1024")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")
set(CMAKE_ASM_NASM_OBJECT_FORMAT elf32)
