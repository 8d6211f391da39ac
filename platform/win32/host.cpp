/*
 * The computer's DNS host name, as UTF-8; empty when the system call fails.
 */
#include "platform/host.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace nelvik::platform {

std::string hostName() {
  wchar_t name[256] = {};
  DWORD size = 256;
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
  // On success `size` holds the characters copied, not counting the terminating null.
  return win32::narrow(std::wstring_view(name, size));
}

}  // namespace nelvik::platform
