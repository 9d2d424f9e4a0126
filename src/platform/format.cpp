/*
 * Formats numbers for the status bar with the locale decimal separator and no grouping. It also
 * reads whole numbers the way the settings texts write them, in decimal, or in hexadecimal after
 * "$" or "0x".
 */
#include "platform/format.h"

#include "platform/error.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace platform {
namespace {

QLocale displayLocale() {
    QLocale locale;
    // Without this option, 12345.5 at 2 decimals would show grouped, for example "12,345.50".
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

QString formatFixed(double value, int decimals) {
    // NaN and infinities get fixed words, whatever the locale would print.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    return displayLocale().toString(value, 'f', decimals);
}

QString formatZoomInfo(double zoom, double zoomEx, const QString& scaleText) {
    return QStringLiteral("%1 px | %2 twp | %3")
        .arg(formatFixed(zoom, 2), formatFixed(zoomEx, 2), scaleText);
}

QString formatMapPosition(double x, double y) {
    return QStringLiteral("X : %1 | Y : %2").arg(formatFixed(x, 4), formatFixed(y, 4));
}

int StrToInt(const QString& text) {
    const auto fail = [&text] {
        throw Error(QStringLiteral("'%1' は整数ではありません").arg(text));
    };
    QStringView rest(text);
    // Only spaces are skipped, and only in front, so a tab or a trailing blank fails.
    while (!rest.isEmpty() && rest.front() == QLatin1Char(' '))
        rest = rest.mid(1);
    bool negative = false;
    if (!rest.isEmpty() && (rest.front() == QLatin1Char('-') || rest.front() == QLatin1Char('+'))) {
        negative = rest.front() == QLatin1Char('-');
        rest = rest.mid(1);
    }
    int base = 10;
    // The prefix comes after the sign, so "-$10" is read as hexadecimal and gives -16.
    if (rest.startsWith(QLatin1Char('$'))) {
        base = 16;
        rest = rest.mid(1);
    } else if (rest.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        rest = rest.mid(2);
    }
    if (rest.isEmpty())
        fail();
    qint64 value = 0;
    for (QChar c : rest) {
        int digit = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (base == 16 && c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
            digit = c.toLower().unicode() - 'a' + 10;
        if (digit < 0)
            fail();
        value = value * base + digit;
        // The check after each digit stops the value at 4294967295, so it can never overflow
        // qint64; "4294967296" fails.
        if (value > qint64(std::numeric_limits<quint32>::max()))
            fail();
    }
    // A hexadecimal text names the 32 bits themselves ("$FFFFFFFF" is -1).
    if (base == 16 && !negative)
        return static_cast<int>(static_cast<quint32>(value));
    if (negative)
        value = -value;
    // Decimal "2147483648" fails, while "-2147483648" passes; "-$FFFFFFFF" gives -4294967295 and
    // fails.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        fail();
    return static_cast<int>(value);
}

} // namespace platform
