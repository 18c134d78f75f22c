/*
 * Checks the number-to-text helpers against tables of inputs and expected results. FloatToText
 * gives the shortest plain decimal text. FormatFloat applies a number-format pattern.
 * RoundHalfEven and TruncToInt turn doubles into whole numbers.
 */
#include <gtest/gtest.h>

#include "FormatFloat.h"
#include "Rounding.h"

TEST(FormatFloat, PlainDecimalText)
{
    EXPECT_EQ(FloatToText(10), QStringLiteral("10"));
    EXPECT_EQ(FloatToText(2.5), QStringLiteral("2.5"));
    EXPECT_EQ(FloatToText(-0.25), QStringLiteral("-0.25"));
    // Negative zero prints as "0", with no minus sign.
    EXPECT_EQ(FloatToText(-0.0), QStringLiteral("0"));
    // The sum is not exactly 0.3 in binary, yet the expected text is the short "0.3" and not the
    // full binary expansion.
    EXPECT_EQ(FloatToText(0.1 + 0.2), QStringLiteral("0.3"));
}

TEST(FormatFloat, NumberFormats)
{
    // Texts round their last digit half away from zero, as number formats do.
    struct Case {
        const char *format;
        double value;
        const char *text;
    };
    // Each row gives a pattern, a value and the expected text. The empty pattern prints 2.5 as
    // plain text. A pattern with no digit placeholders, such as "dB", gives back the pattern alone
    // and drops the value.
    const Case cases[] = {
        {"0.00", 3.14159, "3.14"}, {"0", 2.5, "3"},         {"0", 3.5, "4"},
        {"#,##0", 12345, "12,345"}, {"0 %", 50, "50 %"},    {"#.##", 0.5, ".5"},
        {"0.##", 2, "2"},          {"00", 7, "07"},         {"0.0", -1.25, "-1.3"},
        {"0", -0.2, "0"},          {"", 2.5, "2.5"},        {"dB", 3, "dB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatFloat(QString::fromLatin1(c.format), c.value), QString::fromLatin1(c.text))
            << c.format << " " << c.value;
}

TEST(Rounding, HalvesGoToTheEvenNeighbour)
{
    struct Case {
        double value, rounded;
    };
    // These rows differ from the FormatFloat table above, where 2.5 under "0" gives "3". Here 2.5
    // gives 2, 3.5 gives 4 and -2.5 gives -2, while values that are not halves round to the
    // nearest whole number.
    for (const Case &c : {Case{2.5, 2}, Case{3.5, 4}, Case{-2.5, -2}, Case{0.5, 0}, Case{1.5, 2},
                          Case{2.4, 2}, Case{2.6, 3}, Case{-2.6, -3}})
        EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
    EXPECT_EQ(TruncToInt(290.9), 290);
    EXPECT_EQ(TruncToInt(-3.7), -3);
    // Values outside the int range saturate to INT_MAX or INT_MIN instead of overflowing, and NaN
    // gives 0.
    EXPECT_EQ(TruncToInt(1e300), INT_MAX);
    EXPECT_EQ(TruncToInt(-1e300), INT_MIN);
    EXPECT_EQ(TruncToInt(std::nan("")), 0);
}
