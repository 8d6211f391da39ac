include_guard(GLOBAL)
# giflib and libpng for the Windows build. Debian packages no mingw-w64 build of either, so the
# cross build compiles them from Debian's own source packages, with Debian's patches applied
# (cmake/mingw/third-party.cmake): the versions Debian 12 ships, so the pictures come out byte
# for byte like the Linux build's. zlib comes from Debian's libz-mingw-w64-dev. Gives the targets
# GIF::GIF and PNG::PNG, as find_package does on Linux.
include(${CMAKE_CURRENT_LIST_DIR}/third-party.cmake)
nelvik_third_party(NELVIK_GIFLIB_SOURCE_DIR giflib gif_lib.h)
nelvik_third_party(NELVIK_LIBPNG_SOURCE_DIR libpng1.6 png.h)

# Third-party C: built as its authors build it, without our warnings.
set(giflib ${NELVIK_GIFLIB_SOURCE_DIR})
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
set(libpng ${NELVIK_LIBPNG_SOURCE_DIR})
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
