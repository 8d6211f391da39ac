// The page's files (service/web/), built into the program as data at build time.
#pragma once

#include <cstddef>
#include <span>

namespace nelvik::service::http {

struct WebFile {
  const char* path;  // the name under service/web/, e.g. "app.js"
  const char* type;  // its Content-Type
  const unsigned char* bytes;
  std::size_t size;
};

std::span<const WebFile> webFiles();

}  // namespace nelvik::service::http
