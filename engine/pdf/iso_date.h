#pragma once
// Dates as the protocol writes them: ISO 8601 in UTC ("2027-01-04T13:05:00Z").
#include <cstdint>
#include <ctime>
#include <string>

namespace engine {

std::string iso_utc(const struct tm& parts);
// Seconds since 1970; "" for 0 or less (no date).
std::string iso_utc(std::int64_t epoch);

}  // namespace engine
