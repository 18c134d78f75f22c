// Rounding of the controls' arithmetic: round goes to the nearest integer
// with halves to the even neighbour (2.5 gives 2), truncate goes toward zero.
#pragma once

#include <climits>
#include <cmath>

inline double RoundHalfEven(double value)
{
    const double rounded = std::round(value);  // halves away from zero
    if (std::fabs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return rounded;
}

// Truncated to an int; values beyond int's range saturate and NaN gives 0,
// so pixel arithmetic on extreme ranges stays defined.
inline int TruncToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

inline int RoundToInt(double value)
{
    return TruncToInt(RoundHalfEven(value));
}
