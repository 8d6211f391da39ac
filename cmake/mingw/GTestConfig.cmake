# GoogleTest for the mingw-w64 build, compiled from the sources Debian installs with
# libgtest-dev (/usr/src/googletest). Gives the targets FindGTest gives: GTest::gtest,
# GTest::gtest_main, GTest::gmock, GTest::gmock_main.
if(NOT TARGET GTest::gtest)
  set(googletest_source /usr/src/googletest)
  if(NOT EXISTS ${googletest_source}/CMakeLists.txt)
    set(GTest_FOUND FALSE)
    return()
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    # GoogleTest's own sources are not held to our warning flags.
    target_compile_options(${lib} PRIVATE -w)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
set(GTest_FOUND TRUE)
