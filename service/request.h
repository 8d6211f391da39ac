// What a client asks of the boards, read once for every way in: the HTTP API's bodies and the
// MQTT payloads are the same JSON objects, read here with the same bounds and the same errors.
//
//   show      {"script": "NAME", "boards"?: [ID, ...]}
//   message   {"text": "...", "font"?: "x.ldf", "seconds"?: 1..99, "then"?: "return" | "stay",
//              "boards"?: [ID, ...]}
//   reload    the board's own script again (no body)
//
// "boards" left out means every ticked board; a list given names those boards, and an empty one
// names none (refused by the service, never read as "every board").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nelvik::service {

// What went wrong with a request, for the adapter to answer.
struct Problem {
  enum Kind {
    None,
    BadName,      // a script's name that is no plain file name of the folder
    BadRequest,   // a value missing or of the wrong kind
    NotFound,     // no such script, board or job
    NeedsTag,     // a script that exists is changed without naming its version
    Stale,        // the version named is not the file's: nothing was written
    Unencodable,  // a character that code page 1257 cannot hold (message: line and column)
    TooLarge,     // more lines than a script may hold
    Failed,       // the file system refused
  };
  Kind kind = None;
  std::string message;

  bool ok() const { return kind == None; }
};

inline constexpr int kMessageSeconds = 4;  // the panel's default
inline constexpr int kMinMessageSeconds = 1, kMaxMessageSeconds = 99;
// The largest request read (an MQTT payload; the HTTP adapter bounds its bodies itself).
inline constexpr std::size_t kMaxRequestBytes = 64 * 1024;

struct Request {
  enum Kind { Show, Message, Reload };
  Kind kind = Show;
  std::string script;                              // Show
  std::string text, font;                          // Message (font empty: the folder's first)
  int seconds = kMessageSeconds;                   // Message: how long it shows, 1..99
  bool giveBack = true;                            // Message: "then": "return" (false: "stay")
  std::optional<std::vector<std::string>> boards;  // none: every ticked board
};

struct RequestRead {
  Problem problem;  // BadRequest with the reason when the body does not read
  Request request;
};

// Reads a request of `kind` from its body: a JSON object in UTF-8, at most kMaxRequestBytes.
RequestRead readRequest(Request::Kind kind, std::string_view bytes);

}  // namespace nelvik::service
