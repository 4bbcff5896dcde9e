/*
 * Writes UTC times as ISO 8601 text; the epoch overload breaks seconds down with gmtime_r and
 * passes them on.
 */
#include "pdf/iso_date.h"

#include <cstdio>

namespace engine {

std::string iso_utc(const struct tm& parts)
{
    // tm_year counts from 1900 and tm_mon from 0: 127 and 0 print as 2027-01.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string iso_utc(std::int64_t epoch)
{
    if (epoch <= 0) return "";
    const time_t time = static_cast<time_t>(epoch);
    struct tm parts {};
    if (!gmtime_r(&time, &parts)) return "";
    return iso_utc(parts);
}

}  // namespace engine
