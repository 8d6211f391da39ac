// The local clock on Windows.
#include <windows.h>

#include "platform/clock.h"

namespace nelvik::platform {

LocalTime localNow() {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);  // date and time of one instant, in the computer's time zone
  LocalTime local;
  local.year = t.wYear;
  local.month = t.wMonth;
  local.day = t.wDay;
  local.dayOfWeek = t.wDayOfWeek;  // 0 = Sunday, as the board counts
  local.hour = t.wHour;
  local.minute = t.wMinute;
  local.second = t.wSecond;
  return local;
}

}  // namespace nelvik::platform
