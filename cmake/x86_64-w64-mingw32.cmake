# Cross build of the 64-bit Windows DLL with mingw-w64 (posix thread variant).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(Z32_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${Z32_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${Z32_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${Z32_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${Z32_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthread are linked in, so that the DLL and the test programs
# import only system DLLs (and z32Comm.dll).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
