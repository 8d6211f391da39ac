// The computer's local date and time, as the board's clock command needs it.
#pragma once

namespace nelvik::platform {

// One reading of the local clock. All fields are plain numbers as a person reads them.
struct LocalTime {
  int year = 2000;    // full year, e.g. 2026
  int month = 1;      // 1..12
  int day = 1;        // day of the month, 1..31
  int dayOfWeek = 6;  // 0 = Sunday .. 6 = Saturday (1 January 2000 was a Saturday)
  int hour = 0;       // 0..23
  int minute = 0;     // 0..59
  int second = 0;     // 0..59 (60 on a leap second, if the system reports one)
};

// Reads the local date and time (the time zone of the process) in one call, so that the date
// and the time belong to the same instant.
LocalTime localNow();

}  // namespace nelvik::platform
