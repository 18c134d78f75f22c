// Number texts of the track bar's labels.
#pragma once

#include <QString>

// The plain decimal text of a value: up to 15 significant digits, no
// trailing zeros ("2.5", "10", "-0.25").
QString FloatToText(double value);

// A value laid out by a number format: '0' is a digit always shown, '#' a
// digit shown when significant, '.' the decimal point, ',' anywhere in the
// digits asks for thousands separators; other characters before and after
// the digits are copied. "0.00" gives "3.14", "#,##0" gives "12,345",
// "0 %" gives "50 %". An empty format gives FloatToText.
QString FormatFloat(const QString &format, double value);
