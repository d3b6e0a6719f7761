#pragma once

// Calendar texts of binary date and time values (proleptic Gregorian, UTC).

#include <cstdint>
#include <string>

namespace fenwa {

// Days since 1970-01-01 as "<year>-MM-dd" (the year without padding).
std::string civilDateText(std::int64_t days);
// Milliseconds since the epoch as "yyyy-MM-ddTHH:mm:ss.SSSZ"; FormatException
// beyond +-8,640,000,000,000,000 ms.
std::string utcMillisText(std::int64_t millis);

}  // namespace fenwa
