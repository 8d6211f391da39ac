# nelvik_library(NAME [SOURCES file...] [EXCLUDE regex] [DEPENDS lib...]): one static library,
# with the project root on the include path. Without SOURCES it is every *.cpp file of the
# current folder (less those matching EXCLUDE).
function(nelvik_library name)
  cmake_parse_arguments(arg "" "EXCLUDE" "SOURCES;DEPENDS" ${ARGN})
  set(sources ${arg_SOURCES})
  if(NOT sources)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${arg_EXCLUDE}")
  endif()
  if(NOT sources)
    message(FATAL_ERROR "${name}: no source files in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_DEPENDS})
endfunction()

# nelvik_choice(VAR DEFAULT DOC value...): a cache variable that takes one of the values.
function(nelvik_choice var default doc)
  set(${var} ${default} CACHE STRING "${doc}: ${ARGN}")
  set_property(CACHE ${var} PROPERTY STRINGS ${ARGN})
  if(NOT ${var} IN_LIST ARGN)
    string(REPLACE ";" " or " values "${ARGN}")
    message(FATAL_ERROR "${var}=${${var}}: choose ${values}")
  endif()
endfunction()
