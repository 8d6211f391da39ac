// Test hook: the clock the schedule reads, moved by a test.
#pragma once

#include "service/schedule.h"

namespace nelvik::service {

// Replaces the schedule's clock (nullptr: the platform's clock again).
void setScheduleClock(LocalClock clock);

}  // namespace nelvik::service
