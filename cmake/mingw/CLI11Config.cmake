# CLI11 for the mingw-w64 build: the host's headers (libcli11-dev), seen through a folder that
# holds only them, so the host's /usr/include never reaches the cross compiler.
if(NOT TARGET CLI11::CLI11)
  set(cli11_include ${CMAKE_BINARY_DIR}/cli11-include)
  if(NOT EXISTS /usr/include/CLI/CLI.hpp)
    set(CLI11_FOUND FALSE)
    return()
  endif()
  file(MAKE_DIRECTORY ${cli11_include})
  file(CREATE_LINK /usr/include/CLI ${cli11_include}/CLI SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${cli11_include})
endif()
set(CLI11_FOUND TRUE)
