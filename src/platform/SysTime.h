// Sleeping and the local date and time.
#pragma once

#include <cstdint>

void Sleep(uint32_t milliseconds);

struct LocalDateTime {
    int year = 0;
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

LocalDateTime Now();
