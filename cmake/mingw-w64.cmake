# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX thread model, for std::thread
# and std::mutex). Programs run on this machine under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVIK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORVIK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVIK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVIK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs started by CTest go through Wine.
find_program(MORVIK_WINE NAMES wine)
if(MORVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVIK_WINE})
endif()
