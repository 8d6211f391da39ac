// The native timers under the core's timer table: thread timers (SetTimer without a window) with
// a TIMERPROC, keyed by the core's token. Every modal loop dispatches their WM_TIMER, those of
// message boxes and file dialogs too, so they keep firing while one is open; Windows posts one
// WM_TIMER at most however late the thread is, so ticks do not pile up.
#include <windows.h>

#include <algorithm>
#include <map>

#include "ui/win32/win32_private.h"

namespace nelvik::ui {

namespace {

// The system's timer id -> the core's token.
std::map<UINT_PTR, std::uint64_t>& running() {
  static std::map<UINT_PTR, std::uint64_t> timers;
  return timers;
}

VOID CALLBACK onTimer(HWND, UINT, UINT_PTR systemId, DWORD) {
  auto it = running().find(systemId);
  // A tick still queued when its timer was stopped comes to nothing.
  if (it != running().end()) core::timerFired(it->second);
}

}  // namespace

void toolkit::startTimer(std::uint64_t token, int periodMs) {
  const UINT_PTR systemId = SetTimer(nullptr, 0, static_cast<UINT>(std::max(1, periodMs)), onTimer);
  if (systemId) running()[systemId] = token;
}

void toolkit::stopTimer(std::uint64_t token) {
  auto& timers = running();
  for (auto it = timers.begin(); it != timers.end(); ++it)
    if (it->second == token) {
      KillTimer(nullptr, it->first);
      timers.erase(it);
      return;
    }
}

}  // namespace nelvik::ui
