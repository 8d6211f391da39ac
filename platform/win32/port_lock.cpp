// One upload at a time per port on Windows: a named mutex per port. The mutex is only a name
// that exists while some process holds a handle to it, so it is never waited on: whoever
// creates the name holds the port, and a create that finds the name already there is refused,
// whether it comes from another process or from this one. Windows closes the handles of a
// process that ends in any way, so nothing is left behind.
#include <windows.h>

#include <cwctype>

#include "platform/port_lock.h"
#include "platform/win32/wide.h"

namespace nelvik::platform {

struct PortLockHandle {
  HANDLE mutex = nullptr;
};

void PortLockRelease::operator()(PortLockHandle* handle) const {
  if (!handle) return;
  if (handle->mutex) ::CloseHandle(handle->mutex);
  delete handle;
}

namespace {

// One name per device: "\\.\COM3", "\\.\com3" and "COM3" are the same port; any other path
// (a device given by hand) by its full path. Backslashes may not appear in the object name.
std::wstring lockName(const std::string& devicePath) {
  std::wstring path = win32::widen(devicePath);
  const std::wstring deviceNamespace = L"\\\\.\\";
  if (path.rfind(deviceNamespace, 0) == 0) {
    path.erase(0, deviceNamespace.size());
  } else if (!(path.size() > 3 && std::towupper(path[0]) == L'C' &&
               std::towupper(path[1]) == L'O' && std::towupper(path[2]) == L'M')) {
    wchar_t full[MAX_PATH];
    const DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (length > 0 && length < MAX_PATH) path.assign(full, length);
  }
  for (wchar_t& c : path) c = c == L'\\' ? L'/' : static_cast<wchar_t>(std::towupper(c));
  return L"nelvik-port-" + path;
}

// Takes the mutex `name`; `devicePath` is what the messages name.
Result lockNamed(const std::string& devicePath, const std::wstring& name, PortLock& lock) {
  // Global: every session of the computer (another user's upload holds the port too).
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
  const DWORD error = ::GetLastError();
  if (!mutex && error == ERROR_ACCESS_DENIED) {
    // The name exists, made by another user whose object this one may not open: held.
    return Result{ResultKind::PortUnavailable,
                  devicePath + ": another program is sending to this port"};
  }
  if (!mutex) {
    return Result{ResultKind::PortUnavailable,
                  devicePath + ": the port lock cannot be made: " + win32::systemMessage(error)};
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return Result{ResultKind::PortUnavailable,
                  devicePath + ": another upload or send holds this port"};
  }
  lock = PortLock(new PortLockHandle{mutex});
  return Result{};
}

}  // namespace

Result lockPort(const std::string& devicePath, PortLock& lock) {
  return lockNamed(devicePath, lockName(devicePath), lock);
}

Result lockNetworkTarget(const std::string& target, PortLock& lock) {
  std::wstring name = win32::widen(target);
  for (wchar_t& c : name) c = c == L'\\' ? L'/' : static_cast<wchar_t>(std::towupper(c));
  return lockNamed(target, L"nelvik-net-" + name, lock);
}

}  // namespace nelvik::platform
