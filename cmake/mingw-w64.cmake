# Cross-builds the gateway, the library and the test programs as 64-bit Windows console
# programs with Debian's mingw-w64 compilers, and runs them under Wine.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# The posix thread model is needed: the win32 one has no std::mutex or std::thread, which
# GoogleTest and the tests use. The runtime is linked statically, so a program needs no DLL
# beside it and imports only the system's own (KERNEL32, msvcrt, WSOCK32, ADVAPI32).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest (and gtest_discover_tests) run every Windows program through Wine.
find_program(KESTR_WINE wine)
if(KESTR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTR_WINE})
endif()
