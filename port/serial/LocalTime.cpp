/*
 * Splits one reading of the real-time clock into local calendar fields, so that the milliseconds
 * belong to the same second as the rest; tm's years since 1900 and months from 0 become ordinary
 * ones.
 */
#include "Platform.h"

#include <ctime>

namespace port::platform {

TimeOfDay localTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return {static_cast<unsigned>(local.tm_hour),        static_cast<unsigned>(local.tm_min),
            static_cast<unsigned>(local.tm_sec),         static_cast<unsigned>(now.tv_nsec / 1'000'000),
            static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
            static_cast<unsigned>(local.tm_mday)};
}

}  // namespace port::platform
