# nlohmann-json for the mingw-w64 build: the host's headers (nlohmann-json3-dev, header only and
# the same for every architecture), seen through a folder that holds only them, so the host's
# /usr/include never reaches the cross compiler. Gives nlohmann_json::nlohmann_json, as the
# package's own file does on Linux.
if(NOT TARGET nlohmann_json::nlohmann_json)
  if(NOT EXISTS /usr/include/nlohmann/json.hpp)
    set(nlohmann_json_FOUND FALSE)
    return()
  endif()
  set(nlohmann_include ${CMAKE_BINARY_DIR}/nlohmann-include)
  file(MAKE_DIRECTORY ${nlohmann_include})
  file(CREATE_LINK /usr/include/nlohmann ${nlohmann_include}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_include})
endif()
set(nlohmann_json_FOUND TRUE)
