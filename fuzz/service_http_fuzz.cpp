// Fuzzes the service's HTTP side: the input is the bytes of one connection (requests one after
// another: their paths, script names, headers and JSON bodies), read by the real server's
// request reader (Beast's parser with the server's limits) and answered by its checks and routes
// (service::http::Server::answerBytes, the reader and routes the sockets use) over a
// service in a folder of its own. The folder holds a three-line script and a list of boards none
// of which can be opened: a TCP target on a port nobody listens on (127.0.0.1:1) and COMPORT,
// whose number in nelvik.cfg (0) names no port, so a show may be queued but nothing is sent
// anywhere and no serial device is opened.
//
// Any bytes are answered without a crash; every answer is an HTTP/1.1 answer; without the token
// nothing but the health check succeeds; and no file appears outside the folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "device/board_list.h"
#include "device/settings.h"
#include "service/folder.h"
#include "service/http/server.h"
#include "service/service.h"

namespace {

namespace fs = std::filesystem;
using namespace nelvik;

const std::string kToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr const char* kScript = "tere.txt";
constexpr std::string_view kScriptText =
    "Staatiline tekst:    4    0    3       2 | Tere | | nelvik7.ldf\r\n"
    "Viide:    1    0    1   P |   |  | nelvik7.ldf\r\n"
    "Staatiline tekst:    2    0    1       0 | \xD5htu | | nelvik7.ldf\r\n";

fs::path root;  // the folder's parent: nothing may appear here

void check(bool ok) {
  if (!ok) std::abort();
}

void write(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The folder as each input finds it: the script, the list, nelvik.cfg (and the service's state).
void resetFolder() {
  std::error_code e;
  for (const fs::directory_entry& f : fs::directory_iterator(".", e)) {
    const std::string name = f.path().filename().string();
    if (name != device::kBoardListFileName && name != device::kSettingsFileName &&
        name != service::kStateFileName)
      fs::remove_all(f.path(), e);
  }
  write(kScript, kScriptText);
}

service::Service* theService = nullptr;

}  // namespace

// Sets the folder up and makes the service, once; the paths of the command line are made whole
// first (the run moves into the folder), and a crash's input is written where the run began.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  const fs::path start = fs::current_path();
  bool prefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    prefix = prefix || a.rfind("-artifact_prefix=", 0) == 0 || a.rfind("-exact_artifact", 0) == 0;
    if (i > 0 && !a.empty() && a[0] != '-') a = fs::absolute(a).string();
    args.push_back(a);
  }
  if (!prefix) args.push_back("-artifact_prefix=" + start.string() + "/");
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();

  std::string pattern = (fs::temp_directory_path() / "nelvik-http-fuzz-XXXXXX").string();
  check(::mkdtemp(pattern.data()) != nullptr);
  root = pattern;
  fs::create_directory(root / "folder");
  fs::current_path(root / "folder");
  write(device::kBoardListFileName, "- COMPORT\n+ tcp://127.0.0.1:1\n");
  write(device::kSettingsFileName, std::string(device::kSettingsBytes, '\0'));  // port 0
  resetFolder();
  std::atexit([] {
    std::error_code e;
    fs::remove_all(root, e);
  });
  theService = new service::Service();  // lives as long as the run
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // A server of its own for each input: the count of wrong tokens from the address starts
  // again, so an input's answers do not depend on the inputs before it.
  service::http::Options options;
  options.token = kToken;
  options.allowHosts = {"board.local"};
  service::http::Server server(*theService, options);
  const std::string out = server.answerBytes(input);

  check(out.empty() || out.rfind("HTTP/1.1 ", 0) == 0);
  // The answers one after another: each its status line, its header, and a body of the length
  // it gives (or chunks). An answer to HEAD gives the length of a body it does not carry.
  const bool head = input.find("HEAD") != std::string_view::npos;
  for (std::size_t at = 0; at < out.size() && !head;) {
    check(out.compare(at, 9, "HTTP/1.1 ") == 0 && out.size() >= at + 12);
    const int status = std::atoi(out.substr(at + 9, 3).c_str());
    check(status >= 100 && status <= 599);
    const std::size_t headerEnd = out.find("\r\n\r\n", at);
    check(headerEnd != std::string::npos);
    const std::string header = out.substr(at, headerEnd + 2 - at);
    std::size_t end = headerEnd + 4;
    if (const std::size_t l = header.find("\r\nContent-Length: "); l != std::string::npos) {
      end += std::strtoull(header.c_str() + l + 18, nullptr, 10);
    } else if (header.find("\r\nTransfer-Encoding: chunked\r\n") != std::string::npos &&
               out.compare(end, 9, "HTTP/1.1 ") != 0) {
      for (std::size_t chunk = 1; chunk > 0 && end < out.size();) {
        const std::size_t line = out.find("\r\n", end);
        check(line != std::string::npos);
        chunk = std::strtoull(out.c_str() + end, nullptr, 16);
        end = line + 2 + chunk + 2;
      }
    }
    check(end <= out.size());
    at = end;
  }
  // Nothing is done without the token: no success but the health check's. (Without it, no
  // answer carries what a client sent, so every "HTTP/1.1 " is an answer's status line.)
  if (input.find(kToken) == std::string_view::npos) {
    for (std::size_t at = out.find("HTTP/1.1 "); at != std::string::npos;
         at = out.find("HTTP/1.1 ", at + 1)) {
      const int status = std::atoi(out.substr(at + 9, 3).c_str());
      if (status >= 400 || status == 100) continue;
      const std::size_t body = out.find("\r\n\r\n", at);
      check(status == 200 && body != std::string::npos &&
            out.compare(body + 4, 10, "{\"ok\":true") == 0);
    }
  }

  std::size_t entries = 0;
  std::error_code e;
  for (const fs::directory_entry& f : fs::directory_iterator(root, e)) {
    check(f.path().filename() == "folder");
    ++entries;
  }
  check(entries == 1);
  resetFolder();
  return 0;
}
