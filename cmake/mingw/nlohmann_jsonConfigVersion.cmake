# The version of the host's nlohmann-json (nlohmann_jsonConfig.cmake beside this file): its own
# version file, which checks no architecture (the library is headers only).
set(host_version /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
if(EXISTS ${host_version})
  include(${host_version})
else()
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
