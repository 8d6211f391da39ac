// Timers: one FLTK timeout per timer, found again through the core's token, so that a timer
// stopped or replaced from inside its own tick is never touched afterwards.
#include "ui/fltk/fltk_private.h"

#include <FL/Fl.H>

#include <algorithm>

namespace nelvik::ui::toolkit {

namespace {

void* tokenData(std::uint64_t token) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(token));
}

void onTimer(void* data) {
  const auto token = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
  const auto& periods = fltk_backend::state().timerPeriods;
  auto it = periods.find(token);
  if (it == periods.end()) return;
  // Schedule the next tick first: a handler that opens a message box runs a nested loop in
  // which the following ticks must still come.
  Fl::repeat_timeout(it->second, onTimer, data);
  core::timerFired(token);
}

}  // namespace

void startTimer(std::uint64_t token, int periodMs) {
  const double period = std::max(1, periodMs) / 1000.0;
  fltk_backend::state().timerPeriods[token] = period;
  Fl::add_timeout(period, onTimer, tokenData(token));
}

void stopTimer(std::uint64_t token) {
  Fl::remove_timeout(onTimer, tokenData(token));
  fltk_backend::state().timerPeriods.erase(token);
}

}  // namespace nelvik::ui::toolkit
