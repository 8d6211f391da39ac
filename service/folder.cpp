/*
 * Checks and converts the names and texts that clients send, and reads the folder's scripts and
 * board list. scriptFileName walks a name as UTF-8 with nextCharacter and lets through only
 * characters that allowedInName accepts, then appends ".txt". listScripts keeps only files whose
 * names already pass unchanged. textToCodePage uses the same decoder to turn UTF-8 into code page
 * 1257 bytes and to locate the first failure. versionTag hashes bytes into an entity tag, and
 * readBoards turns the board list into entries whose ids come from boardId, made unique.
 */
#include "service/folder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "device/board_list.h"
#include "device/program_files.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/input_file.h"

namespace nelvik::service {

namespace {

namespace fs = std::filesystem;

// The ending is compared in lower case, so "A.TXT" counts as ending in .txt.
bool endsWithTxt(std::string_view name) {
  if (name.size() < 4) return false;
  std::string end(name.substr(name.size() - 4));
  std::transform(end.begin(), end.end(), end.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return end == ".txt";
}

// One UTF-8 character at `at`: its code point and length; length 0 when the bytes are no
// well-formed UTF-8.
std::pair<char32_t, std::size_t> nextCharacter(std::string_view s, std::size_t at) {
  // This reads relative to at. It is only called with i below n, after the bounds check.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  // The lead byte gives the length. Continuation bytes 0x80–0xBF and 0xC0/0xC1 give 0. For
  // example, 0xC3 0xB5 gives n 2 and cp (0x03 << 6) | 0x35 = 0xF5.
  std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  // A sequence cut off at the end of the text is malformed.
  if (n == 0 || at + n > s.size()) return {0, 0};
  char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  // Refuses overlong forms, values past U+10FFFF and surrogates. For example, E0 80 80 decodes to
  // 0, which is below the 0x800 least for three bytes.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, n};
}

bool allowedInName(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '-' || c == '_' || c == '.') return true;
  static constexpr char32_t estonian[] = {U'õ', U'ä', U'ö', U'ü', U'š', U'ž',
                                          U'Õ', U'Ä', U'Ö', U'Ü', U'Š', U'Ž'};
  return std::find(std::begin(estonian), std::end(estonian), c) != std::end(estonian);
}

}  // namespace

std::optional<std::string> scriptFileName(std::string_view name, std::string* why) {
  const auto refuse = [why](const char* reason) -> std::optional<std::string> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (name.empty()) return refuse("no name");
  if (name.size() > 200) return refuse("a name of more than 200 bytes");
  // The checks for folders, "..", drives and hidden names come before the character walk, so these
  // cases get their own specific reason.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
    return refuse("has a folder in it");
  if (name.find("..") != std::string_view::npos) return refuse("holds \"..\"");
  if (name.find(':') != std::string_view::npos) return refuse("names a drive or a stream");
  // A leading dot is refused, and that includes a name that is only ".txt".
  if (name.front() == '.') return refuse("a hidden name");
  // Every character must decode and be allowed. A space or "+" is refused.
  for (std::size_t at = 0; at < name.size();) {
    const auto [c, length] = nextCharacter(name, at);
    if (length == 0) return refuse("is no UTF-8");
    if (!allowedInName(c)) return refuse("only letters, digits, '-', '_' and '.' may be in a name");
    at += length;
  }
  std::string file(name);
  // "news" becomes "news.txt", and "news.TXT" is kept as it is.
  if (!endsWithTxt(file)) file += ".txt";
  if (const char* bare = platform::whyNotBareName(file)) return refuse(bare);
  if (const char* bare = platform::whyNotBareName(file.substr(0, file.size() - 4)))
    return refuse(bare);  // "CON.txt" is the device CON on Windows
  // A name of the program's own files is refused even though it ends in .txt.
  if (device::programFileOf(file) != device::ProgramFile::None)
    return refuse("is one of the program's own files, not a script");
  return file;
}

std::vector<std::string> listScripts() {
  std::vector<std::string> names;
  std::error_code ec;
  // An error in opening or advancing ends the listing, keeping the names found so far.
  for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code regular;
    // An error in the file type check counts as not a regular file.
    if (!it->is_regular_file(regular)) continue;
    const std::string name = platform::utf8Name(it->path().filename());
    std::string why;
    const std::optional<std::string> file = scriptFileName(name, &why);
    // Only files named exactly as scriptFileName would name them are listed. A file without a .txt
    // ending, or with a refused name, is left out.
    if (file && *file == name) names.push_back(name);
  }
  // The names are sorted by their UTF-8 bytes.
  std::sort(names.begin(), names.end());
  return names;
}

std::string versionTag(std::string_view bytes) {
  // FNV-1a over the bytes, and their count: a tag changes whenever the file does.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  char text[48];
  // The tag is 16 hex digits of the hash, a dash and the byte count in hex, all inside double
  // quotes.
  std::snprintf(text, sizeof text, "\"%016llx-%zx\"", static_cast<unsigned long long>(h),
                bytes.size());
  return text;
}

std::optional<std::string> textToCodePage(std::string_view utf8, std::string* where) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t line = 1, column = 1;
  // column advances once per character, in the loop's own step.
  for (std::size_t at = 0; at < utf8.size(); ++column) {
    const auto [c, length] = nextCharacter(utf8, at);
    // A malformed byte and an unmappable character both give -1, so one branch reports both,
    // telling them apart by length.
    const int byte = length == 0 ? -1 : platform::unicodeToCp1257(c);
    if (byte < 0) {
      if (where) {
        char text[96];
        if (length == 0)
          std::snprintf(text, sizeof text, "line %zu, column %zu: a byte that is no UTF-8", line,
                        column);
        else
          std::snprintf(text, sizeof text,
                        "line %zu, column %zu: U+%04X has no place in code page 1257", line, column,
                        static_cast<unsigned>(c));
        *where = text;
      }
      return std::nullopt;
    }
    out += static_cast<char>(byte);
    if (c == '\n') ++line, column = 0;
    at += length;
  }
  return out;
}

std::string boardId(std::string_view targetText) {
  std::string id;
  bool gap = false;
  for (unsigned char c : targetText) {
    // Only ASCII letters and digits are kept. Upper case letters are lowered on the next lines.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const bool upper = c >= 'A' && c <= 'Z';
    if (keep || upper) {
      // A gap is written only between kept characters, so leading and trailing separators vanish:
      // "::a::" gives "a".
      if (gap && !id.empty()) id += '-';
      id += static_cast<char>(upper ? c - 'A' + 'a' : c);
      gap = false;
    } else {
      gap = true;
    }
  }
  // A text with no letter or digit gives "board".
  return id.empty() ? "board" : id;
}

std::vector<ListedBoard> readBoards() {
  // The one place that reads the list of boards.
  const device::BoardListFile file = device::loadBoardList(".");
  const std::vector<device::BoardListEntry> entries =
      file.result.ok() ? file.entries : device::defaultTargetList();
  std::vector<ListedBoard> boards;
  for (const device::BoardListEntry& e : entries) {
    ListedBoard b;
    b.ticked = e.ticked;
    // Unreadable entries are skipped, so they get no id and take no number.
    if (e.kind == device::BoardListEntry::Kind::Unreadable) continue;
    if (e.kind == device::BoardListEntry::Kind::Comport) {
      b.comport = true;
      b.text = device::kComportWord;
    } else {
      b.target = e.target;
      b.text = device::targetText(e.target);
    }
    b.id = boardId(b.text);
    // Two texts may give one id ("tcp://a:1" and "TCP://A:1"): the later gets a number.
    const std::string base = b.id;
    // This tries base-2, base-3 and so on until the id is unused. For example, a second "tcp-a-1"
    // becomes "tcp-a-1-2".
    for (int n = 2; std::any_of(boards.begin(), boards.end(),
                                [&](const ListedBoard& o) { return o.id == b.id; });
         ++n)
      b.id = base + "-" + std::to_string(n);
    boards.push_back(std::move(b));
  }
  return boards;
}

}  // namespace nelvik::service
