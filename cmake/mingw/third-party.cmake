# Debian's sources of the libraries the Windows build compiles itself, with Debian's patches
# applied, as scripts/third-party-sources.sh unpacks them (by package name, through apt-get).
#
# nelvik_third_party(VAR PACKAGE FILE): the cache variable VAR names the unpacked tree of the
# source package PACKAGE. By default it is build-third-party/PACKAGE beside the sources; when that
# tree is missing (FILE, a file of the tree, is not there), configuring fetches it with the
# script. Point VAR at a tree of your own to build from it instead.
include_guard(GLOBAL)
set(NELVIK_THIRD_PARTY_DIR ${PROJECT_SOURCE_DIR}/build-third-party
    CACHE PATH "Where scripts/third-party-sources.sh keeps the unpacked Debian sources")

function(nelvik_third_party var package file)
  set(${var} ${NELVIK_THIRD_PARTY_DIR}/${package}
      CACHE PATH "Unpacked Debian source tree of ${package} (scripts/third-party-sources.sh)")
  if(NOT EXISTS ${${var}}/${file})
    if(NOT ${var} STREQUAL ${NELVIK_THIRD_PARTY_DIR}/${package})
      message(FATAL_ERROR "${var}=${${var}} holds no ${file}: not a source tree of ${package}")
    endif()
    message(STATUS "Fetching Debian's sources of ${package}")
    execute_process(
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/third-party-sources.sh --dir ${NELVIK_THIRD_PARTY_DIR}
              ${package}
      RESULT_VARIABLE failed)
    if(failed OR NOT EXISTS ${${var}}/${file})
      message(FATAL_ERROR "Debian's sources of ${package} could not be had "
                          "(scripts/third-party-sources.sh ${package} says why)")
    endif()
  endif()
  file(READ ${NELVIK_THIRD_PARTY_DIR}/${package}.version version)
  string(STRIP "${version}" version)
  message(STATUS "${package}: ${${var}} (${version})")
endfunction()
