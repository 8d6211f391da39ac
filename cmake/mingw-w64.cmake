# Cross build for 64-bit Windows with mingw-w64 on Debian (g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The -posix compiler brings std::thread and std::mutex. The C and C++ runtimes and winpthread
# are linked in statically, so the programs need no DLL beside the ones every Windows has.
# Programs built here run on Linux under Wine through scripts/wine-run.sh (ctest, and the
# build-time font compiler).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NELVIK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NELVIK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NELVIK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NELVIK_MINGW_TRIPLE}-windres)

# Headers and libraries come from the mingw-w64 tree only, never from the host's /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/${NELVIK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# GoogleTest (Debian ships its sources), CLI11 and nlohmann-json (headers only) have no
# mingw-w64 package; the package files in cmake/mingw build or wrap the host's copies for this
# compiler.
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw CACHE PATH "")
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw CACHE PATH "")
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw CACHE PATH "")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
