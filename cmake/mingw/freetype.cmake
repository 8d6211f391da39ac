include_guard(GLOBAL)
# FreeType for the Windows build. Debian packages no mingw-w64 build of it, so the cross build
# compiles the version Debian 12 ships from Debian's own source package, with Debian's patches
# applied (cmake/mingw/third-party.cmake), statically and with only the modules the font import
# needs (freetype/ftmodule.h beside this file): the same rendering as the Linux build's
# libfreetype. Its zlib (for .pcf.gz and WOFF) is Debian's libz-mingw-w64-dev, the one libpng
# links (FreeType's own copy would define the same names twice). WOFF2 (it needs brotli) is left
# out. Gives the target Freetype::Freetype, as find_package does on Linux.
include(${CMAKE_CURRENT_LIST_DIR}/third-party.cmake)
nelvik_third_party(NELVIK_FREETYPE_SOURCE_DIR freetype include/freetype/freetype.h)

set(ft ${NELVIK_FREETYPE_SOURCE_DIR})
add_library(nelvik_freetype STATIC
  ${ft}/src/base/ftsystem.c ${ft}/src/base/ftinit.c ${ft}/src/base/ftdebug.c
  ${ft}/src/base/ftbase.c ${ft}/src/base/ftbitmap.c ${ft}/src/base/ftbdf.c
  ${ft}/src/base/ftglyph.c ${ft}/src/base/ftbbox.c ${ft}/src/base/ftmm.c
  ${ft}/src/autofit/autofit.c ${ft}/src/truetype/truetype.c ${ft}/src/cff/cff.c
  ${ft}/src/pcf/pcf.c ${ft}/src/bdf/bdf.c ${ft}/src/sfnt/sfnt.c ${ft}/src/psaux/psaux.c
  ${ft}/src/psnames/psnames.c ${ft}/src/pshinter/pshinter.c ${ft}/src/raster/raster.c
  ${ft}/src/smooth/smooth.c ${ft}/src/gzip/ftgzip.c ${ft}/src/lzw/ftlzw.c)
target_include_directories(nelvik_freetype SYSTEM PUBLIC ${ft}/include)
target_include_directories(nelvik_freetype PRIVATE ${CMAKE_CURRENT_LIST_DIR}/freetype)
target_compile_definitions(nelvik_freetype PRIVATE FT2_BUILD_LIBRARY
                           "FT_CONFIG_MODULES_H=<ftmodule.h>" FT_CONFIG_OPTION_SYSTEM_ZLIB)
# The static zlib only: the import library would make the programs need zlib1.dll.
find_library(NELVIK_MINGW_ZLIB NAMES libz.a REQUIRED)
find_path(NELVIK_MINGW_ZLIB_INCLUDE zlib.h REQUIRED)
target_include_directories(nelvik_freetype SYSTEM PRIVATE ${NELVIK_MINGW_ZLIB_INCLUDE})
target_link_libraries(nelvik_freetype PUBLIC ${NELVIK_MINGW_ZLIB})
# Third-party C: built as its authors build it, without our warnings.
target_compile_options(nelvik_freetype PRIVATE -w)
add_library(Freetype::Freetype ALIAS nelvik_freetype)
