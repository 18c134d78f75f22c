/*
 * Turns numbers into label texts. FormatFloat splits the format into a prefix, the first run of
 * digit characters and a suffix. It rounds the absolute value to the run's fraction places, trims
 * optional zeros, pads and groups the whole part, and puts the sign back in front.
 */
#include "FormatFloat.h"

#include <QRegularExpression>

#include <cmath>

QString FloatToText(double value)
{
    if (value == 0)
        return QStringLiteral("0");  // also for -0
    return QString::number(value, 'g', 15);
}

namespace {

bool IsDigitChar(QChar c)
{
    return c == u'0' || c == u'#' || c == u'.' || c == u',';
}

}  // namespace

QString FormatFloat(const QString &format, double value)
{
    if (format.isEmpty() || !std::isfinite(value))
        return FloatToText(value);
    qsizetype first = 0;
    while (first < format.size() && !IsDigitChar(format[first]))
        ++first;
    if (first == format.size())
        return format;  // no digits: the text alone
    // Only the first run of digit characters counts; any later ones are copied as text with the
    // suffix.
    qsizetype last = first;
    while (last < format.size() && IsDigitChar(format[last]))
        ++last;
    const QString prefix = format.left(first);
    const QString digits = format.mid(first, last - first);
    const QString suffix = format.mid(last);

    const qsizetype point = digits.indexOf(u'.');
    const QString intPart = point < 0 ? digits : digits.left(point);
    const QString fracPart = point < 0 ? QString() : digits.mid(point + 1);
    const int minInt = static_cast<int>(intPart.count(u'0'));
    const int fracZeros = static_cast<int>(fracPart.count(u'0'));
    const int fracDigits = fracZeros + static_cast<int>(fracPart.count(u'#'));
    const bool thousands = intPart.contains(u',');

    // Rounds to the most fraction places the format allows: 3.14159 with "0.0#" gives "3.14".
    QString number = QString::number(std::fabs(value), 'f', fracDigits);
    QString whole = number;
    QString fraction;
    if (const qsizetype dot = number.indexOf(u'.'); dot >= 0) {
        whole = number.left(dot);
        fraction = number.mid(dot + 1);
    }
    // Optional fraction digits are dropped when they are trailing zeros.
    while (fraction.size() > fracZeros && fraction.endsWith(u'0'))
        fraction.chop(1);
    // With no '0' before the point, a zero whole part disappears: "#.00" turns 0.5 into ".50".
    if (whole == QStringLiteral("0") && minInt == 0)
        whole.clear();
    while (whole.size() < minInt)
        whole.prepend(u'0');
    if (thousands)
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
            whole.insert(i, u',');
    QString text = whole;
    if (!fraction.isEmpty())
        text += u'.' + fraction;
    // Reached for a value that rounds to zero under a format with only '#' digits.
    if (text.isEmpty())
        text = QStringLiteral("0");
    // A value that rounds to all zeros gets no minus sign: -0.001 with "0.00" gives "0.00".
    const bool negative = value < 0 && text.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return prefix + (negative ? QStringLiteral("-") : QString()) + text + suffix;
}
