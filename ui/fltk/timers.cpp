// Timers: one FLTK timeout per timer, found again through the core's token, so that a timer
// stopped or replaced from inside its own tick is never touched afterwards.
#include "ui/fltk/fltk_private.h"

#include <FL/Fl.H>

#include <algorithm>
#include <chrono>

namespace nelvik::ui::toolkit {

namespace {

void* tokenData(std::uint64_t token) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(token));
}

void onTimer(void* data) {
  const auto token = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
  auto& timers = fltk_backend::state().timers;
  auto it = timers.find(token);
  if (it == timers.end()) return;
  // Schedule the next tick first: a handler that opens a message box runs a nested loop in
  // which the following ticks must still come.
  Fl::repeat_timeout(it->second.period, onTimer, data);
  // FLTK counts a timeout's period from when it was due, and one that ran late by more than
  // 50 ms falls due at once: the tick after a slow handler would come right behind it. Ticks do
  // not pile up, so a tick less than half a period after the last one is dropped.
  const auto now = std::chrono::steady_clock::now();
  const std::chrono::duration<double> since = now - it->second.lastTick;
  if (since.count() < it->second.period / 2) return;
  it->second.lastTick = now;
  core::timerFired(token);
}

}  // namespace

void startTimer(std::uint64_t token, int periodMs) {
  const double period = std::max(1, periodMs) / 1000.0;
  fltk_backend::state().timers[token] = {period, {}};
  Fl::add_timeout(period, onTimer, tokenData(token));
}

void stopTimer(std::uint64_t token) {
  Fl::remove_timeout(onTimer, tokenData(token));
  fltk_backend::state().timers.erase(token);
}

}  // namespace nelvik::ui::toolkit
