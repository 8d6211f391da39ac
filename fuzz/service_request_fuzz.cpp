// What a client of the service sends that reaches the files and the boards: the names of
// scripts (a path, a drive or a device must never come through), a script's text in UTF-8 (to
// code page 1257 and back, byte for byte, or refused with its line and column), the ids made
// from the targets of the list of boards, and the requests (a show or a message, as HTTP and
// MQTT both send them) read whole within their bounds or refused with a reason. The first byte
// picks which.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/file.h"
#include "service/folder.h"
#include "service/request.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool endsWithTxt(const std::string& s) {
  if (s.size() < 4) return false;
  std::string end = s.substr(s.size() - 4);
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".txt";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      std::string why;
      const auto file = nelvik::service::scriptFileName(input, &why);
      if (!file) {
        check(!why.empty());
        break;
      }
      check(file->find('/') == std::string::npos && file->find('\\') == std::string::npos);
      check(file->find("..") == std::string::npos && file->find(':') == std::string::npos);
      check(file->front() != '.' && endsWithTxt(*file));
      check(nelvik::platform::whyNotBareName(*file) == nullptr);
      check(file->compare(0, input.size(), input) == 0);  // the name given, ".txt" at most added
      break;
    }
    case 1: {
      std::string where;
      const auto bytes = nelvik::service::textToCodePage(input, &where);
      if (bytes)
        check(nelvik::platform::cp1257ToUtf8(*bytes) == input);
      else
        check(where.rfind("line ", 0) == 0);
      break;
    }
    case 2: {
      using nelvik::service::Request;
      const Request::Kind kind = data[0] & 0x80 ? Request::Show : Request::Message;
      const nelvik::service::RequestRead r = nelvik::service::readRequest(kind, input);
      check(r.request.kind == kind);
      if (!r.problem.ok()) {
        check(!r.problem.message.empty());
        break;
      }
      check(r.request.seconds >= 1 && r.request.seconds <= 99);
      check(input.size() <= nelvik::service::kMaxRequestBytes);
      // JSON's escapes only ever shorten what they stand for.
      check(r.request.text.size() <= input.size() && r.request.script.size() <= input.size());
      break;
    }
    default: {
      const std::string id = nelvik::service::boardId(input);
      check(!id.empty() && id.front() != '-' && id.back() != '-');
      check(id.find("--") == std::string::npos);
      for (char c : id) check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    }
  }
  return 0;
}
