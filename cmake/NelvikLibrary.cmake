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

# nelvik_windows_resources(TARGET FILE_NAME DESCRIPTION [MANIFEST]): on Windows, the program
# TARGET gets the icon (resources/icon.h, made by nelvik-icon at build time), version
# information naming it FILE_NAME with DESCRIPTION, and with MANIFEST the desktop program's
# application manifest (platform/win32/nelvik.manifest.in).
function(nelvik_windows_resources target file_name description)
  if(NOT WIN32)
    return()
  endif()
  set(NELVIK_RC_FILE_NAME ${file_name})
  set(NELVIK_RC_DESCRIPTION ${description})
  set(NELVIK_ICON_FILE ${NELVIK_ICON_FILE})
  set(NELVIK_RC_MANIFEST "")
  set(windows ${PROJECT_SOURCE_DIR}/platform/win32)
  if(ARGN STREQUAL "MANIFEST")
    set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${windows}/nelvik.manifest.in ${manifest} @ONLY)
    set(NELVIK_RC_MANIFEST
        "// The application manifest: themed controls, DPI awareness.\nCREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${manifest}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${windows}/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${NELVIK_ICON_FILE};${manifest}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} nelvik_icon)
endfunction()
