/*
 * Puts the calling thread to sleep, and turns the system clock into broken-down local time plus
 * milliseconds.
 */
#include "SysTime.h"

#include <chrono>
#include <ctime>
#include <thread>

void Sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

LocalDateTime Now()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // localtime_r fills the caller's struct rather than a shared static one, so concurrent calls
    // do not overwrite each other.
    localtime_r(&seconds, &local);
    LocalDateTime result;
    // std::tm counts years from 1900 and months from 0, so tm_mon 11 becomes month 12.
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
    // The milliseconds come from the same time point as the seconds: the remainder of the
    // milliseconds since the epoch after whole seconds.
    result.millisecond = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return result;
}
