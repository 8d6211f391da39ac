# giflib and libpng for the Windows build. Debian packages no mingw-w64 build of either, so the
# cross build compiles them from Debian's own source tarballs (the .orig.tar.gz of the versions
# Debian 12 ships, so the pictures come out byte for byte like the Linux build's), checked
# against the SHA-256 sums of Debian's signed source index. zlib comes from Debian's
# libz-mingw-w64-dev. Gives the targets GIF::GIF and PNG::PNG, as find_package does on Linux.
#
# Without network access, point FETCHCONTENT_SOURCE_DIR_NELVIK_GIFLIB and
# FETCHCONTENT_SOURCE_DIR_NELVIK_LIBPNG at unpacked copies of the two tarballs.
include(FetchContent)

set(debian_pool http://deb.debian.org/debian/pool/main)
set(debian_security_pool http://deb.debian.org/debian-security/pool/updates/main)
FetchContent_Declare(
  nelvik_giflib
  URL ${debian_pool}/g/giflib/giflib_5.2.1.orig.tar.gz
      ${debian_security_pool}/g/giflib/giflib_5.2.1.orig.tar.gz
  URL_HASH SHA256=31da5562f44c5f15d63340a09a4fd62b48c45620cd302f77a6d9acf0077879bd
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
FetchContent_Declare(
  nelvik_libpng
  URL ${debian_pool}/libp/libpng1.6/libpng1.6_1.6.39.orig.tar.gz
      ${debian_security_pool}/libp/libpng1.6/libpng1.6_1.6.39.orig.tar.gz
  URL_HASH SHA256=a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
# Only the sources are wanted: neither tree's own build (a Makefile for the GIF tools, libpng's
# shared library, tests and tools) takes part.
FetchContent_GetProperties(nelvik_giflib)
if(NOT nelvik_giflib_POPULATED)
  FetchContent_Populate(nelvik_giflib)
endif()
FetchContent_GetProperties(nelvik_libpng)
if(NOT nelvik_libpng_POPULATED)
  FetchContent_Populate(nelvik_libpng)
endif()

# Third-party C: built as its authors build it, without our warnings.
set(giflib ${nelvik_giflib_SOURCE_DIR})
add_library(nelvik_giflib STATIC
  ${giflib}/dgif_lib.c ${giflib}/egif_lib.c ${giflib}/gifalloc.c ${giflib}/gif_err.c
  ${giflib}/gif_font.c ${giflib}/gif_hash.c ${giflib}/openbsd-reallocarray.c)
target_include_directories(nelvik_giflib SYSTEM PUBLIC ${giflib})
target_compile_options(nelvik_giflib PRIVATE -w)
add_library(GIF::GIF ALIAS nelvik_giflib)

# The static zlib only: the import library would make nelvik-cli.exe need zlib1.dll.
find_library(NELVIK_MINGW_ZLIB NAMES libz.a REQUIRED)
find_path(NELVIK_MINGW_ZLIB_INCLUDE zlib.h REQUIRED)

# libpng's own configuration header for a plain build is the prebuilt one it ships.
set(libpng ${nelvik_libpng_SOURCE_DIR})
set(libpng_config ${CMAKE_CURRENT_BINARY_DIR}/libpng-config)
configure_file(${libpng}/scripts/pnglibconf.h.prebuilt ${libpng_config}/pnglibconf.h COPYONLY)
set(libpng_sources)
foreach(part png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset
             pngtrans pngwio pngwrite pngwtran pngwutil)
  list(APPEND libpng_sources ${libpng}/${part}.c)
endforeach()
add_library(nelvik_libpng STATIC ${libpng_sources})
target_include_directories(nelvik_libpng SYSTEM PUBLIC ${libpng} ${libpng_config}
                                                       ${NELVIK_MINGW_ZLIB_INCLUDE})
target_link_libraries(nelvik_libpng PUBLIC ${NELVIK_MINGW_ZLIB})
target_compile_options(nelvik_libpng PRIVATE -w)
add_library(PNG::PNG ALIAS nelvik_libpng)
