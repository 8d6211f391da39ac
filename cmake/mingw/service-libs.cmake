include_guard(GLOBAL)
# The service's libraries for the Windows build. Debian packages libmosquitto for mingw-w64 no
# more than for anything but Linux, so the cross build takes it from Debian's own source package,
# with Debian's patches applied (cmake/mingw/third-party.cmake): the version the Linux build
# links. nlohmann-json is the host's (cmake/mingw/nlohmann_jsonConfig.cmake), and so are Boost's
# headers (Beast, Asio, URL: the HTTP server), which need no build of their own.
#
# Neither is built with TLS: Debian has no OpenSSL for mingw-w64. The Windows service serves
# plain HTTP and refuses --tls-cert; its MQTT refuses mqtts:// (README.md, "Service").
#
# Gives nelvik_boost_headers (the host's Boost headers, Winsock) and nelvik_mosquitto
# (libmosquitto, static, with its threads on winpthreads).
include(${CMAKE_CURRENT_LIST_DIR}/third-party.cmake)
nelvik_third_party(NELVIK_MOSQUITTO_SOURCE_DIR mosquitto lib/mosquitto.c)

# Boost's headers alone, in a folder of their own: the host's other headers (glibc's) stay out
# of the path.
set(NELVIK_BOOST_INCLUDE /usr/include/boost
    CACHE PATH "Boost's headers (Debian's libboost1.81-dev), for the Windows build")
if(NOT EXISTS ${NELVIK_BOOST_INCLUDE}/beast.hpp)
  message(FATAL_ERROR "${NELVIK_BOOST_INCLUDE} holds no Boost.Beast: scripts/deps.sh installs "
                      "libboost1.81-dev")
endif()
set(boost_include ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${boost_include})
file(CREATE_LINK ${NELVIK_BOOST_INCLUDE} ${boost_include}/boost SYMBOLIC)
add_library(nelvik_boost_headers INTERFACE)
target_include_directories(nelvik_boost_headers SYSTEM INTERFACE ${boost_include})
# Windows 10's Winsock; Asio's socket calls (ws2_32) and its AcceptEx (mswsock).
target_compile_definitions(nelvik_boost_headers INTERFACE _WIN32_WINNT=0x0A00)
target_link_libraries(nelvik_boost_headers INTERFACE ws2_32 mswsock)

# libmosquitto as its lib/CMakeLists.txt builds it, static, threads on (mosquitto_loop_start),
# without TLS, SOCKS or SRV look-ups; its list and hash macros from the copies the source
# package carries in deps/ (Debian's build takes uthash-dev's, the same headers).
set(mosq ${NELVIK_MOSQUITTO_SOURCE_DIR})
set(mosquitto_sources)
foreach(part actions callbacks connect handle_auth handle_connack handle_disconnect handle_ping
             handle_pubackcomp handle_publish handle_pubrec handle_pubrel handle_suback
             handle_unsuback helpers logging_mosq loop memory_mosq messages_mosq misc_mosq
             mosquitto net_mosq_ocsp net_mosq options packet_datatypes packet_mosq property_mosq
             read_handle send_connect send_disconnect send_mosq send_publish send_subscribe
             send_unsubscribe socks_mosq srv_mosq strings_mosq thread_mosq time_mosq tls_mosq
             utf8_mosq util_mosq util_topic will_mosq)
  list(APPEND mosquitto_sources ${mosq}/lib/${part}.c)
endforeach()
file(STRINGS ${mosq}/CMakeLists.txt mosquitto_version REGEX "^set \\(VERSION ")
string(REGEX REPLACE ".*VERSION ([0-9.]+).*" "\\1" mosquitto_version "${mosquitto_version}")
add_library(nelvik_mosquitto STATIC ${mosquitto_sources})
target_include_directories(nelvik_mosquitto PRIVATE ${mosq} ${mosq}/lib ${mosq}/deps)
target_include_directories(nelvik_mosquitto SYSTEM PUBLIC ${mosq}/include)
target_compile_definitions(nelvik_mosquitto PRIVATE CMAKE VERSION="${mosquitto_version}"
                           WITH_THREADING PUBLIC LIBMOSQUITTO_STATIC)
target_link_libraries(nelvik_mosquitto PUBLIC ws2_32)
# Third-party C: built as its authors build it, without our warnings.
target_compile_options(nelvik_mosquitto PRIVATE -w)
