// Replacing a file on Windows: a temporary file beside the target, FlushFileBuffers, and
// MoveFileExW with MOVEFILE_REPLACE_EXISTING. Names go through the W functions (UTF-8 inside
// the program, UTF-16 here), so any file name works whatever the ANSI code page.
#include <windows.h>

#include <filesystem>
#include <random>

#include "platform/file.h"
#include "platform/file_parts.h"
#include "platform/win32/wide.h"

namespace nelvik::platform {

namespace {

namespace fs = std::filesystem;

std::string lastError() {
  return win32::systemMessage(::GetLastError());
}

}  // namespace

struct FileReplacement::State : file_parts::Progress {
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  // A character device (NUL, CON) or a pipe is written directly: it cannot be replaced.
  bool direct = false;

  void open();
  // True when the target is a device or pipe, opened (or failed) for a direct write.
  bool openDirect();
};

bool FileReplacement::State::openDirect() {
  State& s = *this;
  // Opening with no access only asks what the name is: a disk file, a device or a pipe.
  const HANDLE probe =
      ::CreateFileW(s.target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(probe);
  ::CloseHandle(probe);
  if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) return false;
  s.direct = true;
  s.file = ::CreateFileW(s.target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (s.file == INVALID_HANDLE_VALUE) s.fail(lastError());
  return true;
}

void FileReplacement::State::open() {
  State& s = *this;
  if (!findTarget()) return;
  if (openDirect()) return;
  const DWORD oldAttributes = ::GetFileAttributesW(s.target.c_str());
  const bool exists = oldAttributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (oldAttributes & FILE_ATTRIBUTE_DIRECTORY)) return s.fail("is a folder");
  // The replaced file keeps its hidden, system and archive marks (the move takes the new
  // file's); a read-only file stays read-only, and its replacement is refused by the move.
  const DWORD attributes =
      exists ? (oldAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED))
             : 0;

  std::mt19937_64 random = file_parts::seededRandom();
  DWORD error = 0;
  for (int attempt = 0; attempt < 100 && s.file == INVALID_HANDLE_VALUE; ++attempt) {
    s.temporary = file_parts::temporaryName(s.target, random).wstring();
    // CREATE_NEW never opens a file that exists.
    s.file = ::CreateFileW(s.temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
    error = ::GetLastError();
    if (s.file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
        error != ERROR_ALREADY_EXISTS)
      break;
  }
  if (s.file == INVALID_HANDLE_VALUE) {
    s.temporary.clear();
    return s.fail("no file can be made beside it (" + win32::systemMessage(error) + ")");
  }
}

FileReplacement::FileReplacement(const std::string& path) : state_(std::make_unique<State>()) {
  state_->path = path;
  state_->open();
}

FileReplacement::~FileReplacement() {
  State& s = *state_;
  if (s.file != INVALID_HANDLE_VALUE) ::CloseHandle(s.file);
  if (!s.committed && !s.temporary.empty()) ::DeleteFileW(s.temporary.c_str());
}

bool FileReplacement::write(const void* data, std::size_t size) {
  State& s = *state_;
  if (!s.result.ok()) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(s.file, bytes, chunk, &written, nullptr) || written == 0) {
      s.fail(written == 0 && ::GetLastError() == 0 ? std::string("nothing written") : lastError());
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

std::filesystem::path filePath(std::string_view utf8) {
  return fs::path(win32::widen(utf8));
}

std::FILE* openForReading(const std::string& utf8) {
  return ::_wfopen(win32::widen(utf8).c_str(), L"rb");
}

Result FileReplacement::status() const {
  return state_->result;
}

Result FileReplacement::commit() {
  State& s = *state_;
  if (s.committed) return s.result;
  if (s.direct) {
    if (s.file != INVALID_HANDLE_VALUE && !::CloseHandle(s.file)) s.fail(lastError());
    s.file = INVALID_HANDLE_VALUE;
    s.committed = s.result.ok();
    return s.result;
  }
  if (s.result.ok() && !::FlushFileBuffers(s.file)) s.fail(lastError());
  if (s.file != INVALID_HANDLE_VALUE && !::CloseHandle(s.file)) s.fail(lastError());
  s.file = INVALID_HANDLE_VALUE;
  if (s.result.ok() && !::MoveFileExW(s.temporary.c_str(), s.target.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    s.fail("it cannot be put in place (" + lastError() + ")");
  if (!s.result.ok()) return s.result;
  s.committed = true;
  return s.result;
}

}  // namespace nelvik::platform
