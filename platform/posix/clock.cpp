/*
 * Reads the wall clock once and splits it into local calendar fields. A failed conversion gives a
 * default LocalTime.
 */
#include "platform/clock.h"

#include <time.h>

namespace nelvik::platform {

LocalTime localNow() {
  const time_t now = time(nullptr);
  struct tm t {};
  if (localtime_r(&now, &t) == nullptr) return LocalTime{};
  LocalTime local;
  // tm counts years from 1900 and months from 0.
  local.year = t.tm_year + 1900;
  local.month = t.tm_mon + 1;
  local.day = t.tm_mday;
  local.dayOfWeek = t.tm_wday;
  local.hour = t.tm_hour;
  local.minute = t.tm_min;
  local.second = t.tm_sec;
  return local;
}

}  // namespace nelvik::platform
