/*
 * Turns the print form's texts into values and printed strings: scale texts into ratios, template
 * keywords into the scale, the project name or a formatted date-time, and typed coordinates into
 * doubles. ExpandPrintText collects the print form's scale text, the viewer's scale text and the
 * project name, then ExpandPrintTextWith picks the replacement and hands a date-time keyword's
 * format to FormatDateTime. FormatDateTime walks its format left to right, one run of a letter at
 * a time as runLength measures it. It remembers whether the last letter was an hour, so that a
 * following m means minutes. ParseScale falls back to fixed ratios on bad text, while StrToFloat
 * raises.
 */
#include "print/print_text.h"

#include "gis/viewer.h"
#include "mapwindow/window_state.h"
#include "platform/error.h"
#include "print/print_form.h"
#include "util/mvlib.h"

#include <QComboBox>
#include <QLocale>
#include <cmath>
#include <optional>

namespace {

// A whole decimal number as the fraction parts are read: blanks around it
// allowed, nothing else.
std::optional<qint64> wholeNumber(const QString& text) {
    bool ok = false;
    // The text is trimmed first, so " 500 " reads as 500; an empty text, a fraction such as "2.5"
    // or a value outside 64 bits fails and gives no number.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<double> fraction(const QString& text, const QString& delimiter) {
    const auto numerator = wholeNumber(GetDelimitedField(delimiter, text, 1));
    const auto denominator = wholeNumber(GetDelimitedField(delimiter, text, 2));
    if (!numerator || !denominator || *denominator == 0)
        return std::nullopt;
    // Both parts become double before dividing; an integer division would turn 1/500 into 0
    // instead of 0.002.
    return static_cast<double>(*numerator) / static_cast<double>(*denominator);
}

QChar dateSeparator(const QLocale& locale) {
    // Takes the first '/', '.' or '-' of the short date format, so a format like "dd.MM.yy" gives
    // '.'; with none of them it falls back to '/'.
    for (const QChar c : locale.dateFormat(QLocale::ShortFormat))
        if (c == QLatin1Char('/') || c == QLatin1Char('.') || c == QLatin1Char('-'))
            return c;
    return QLatin1Char('/');
}

QString defaultForm(const QDateTime& dateTime) {
    const QLocale locale;
    QString text = locale.toString(dateTime.date(), QLocale::ShortFormat);
    // QTime(0, 0) is 00:00:00.000, so only an exact midnight drops the time; half a second past it
    // still prints one.
    if (dateTime.time() != QTime(0, 0)) {
        QString timeFormat = locale.timeFormat(QLocale::LongFormat);
        // In a Qt time format t is the time-zone name; removing it and trimming the blank it
        // leaves keeps the zone out of the printed time.
        timeFormat.remove(QLatin1Char('t'));
        text += QLatin1Char(' ') + locale.toString(dateTime.time(), timeFormat.trimmed());
    }
    return text;
}

// How many times ch repeats from position i of format (case ignored).
int runLength(const QString& format, qsizetype i) {
    const QChar ch = format[i].toLower();
    int n = 0;
    while (i + n < format.size() && format[i + n].toLower() == ch)
        ++n;
    return n;
}

// text with the ASCII letters a to z in capitals: full-width letters must
// not match a keyword.
QString asciiUpper(const QString& text) {
    QString upper = text;
    for (QChar& c : upper)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return upper;
}

} // namespace

double ParseScale(const QString& text) {
    for (const QString& delimiter : {QStringLiteral("/"), QStringLiteral(":")}) {
        // Once a delimiter is present the text is never read as a plain number: "1/abc" gives
        // 1/1000, not 0.001.
        if (CountChar(text, delimiter) > 0)
            return fraction(text, delimiter).value_or(1.0 / 1000.0);
    }
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    // Infinity or NaN counts as no number and gives 0.001, as does an empty text.
    return ok && std::isfinite(value) ? value : 0.001;
}

QString ExpandPrintTextWith(const QString& text, const QString& printScaleText,
                            const QString& viewScaleText, const QString& projectName,
                            const QDateTime& now) {
    const QString upper = asciiUpper(text);
    if (upper.contains(QLatin1String("@DATETIME@")))
        return FormatDateTime(GetDelimitedField(QStringLiteral(":"), text, 2), now);
    if (upper == QLatin1String("@PRINTSCALE@"))
        return printScaleText;
    if (upper == QLatin1String("@VIEWSCALE@"))
        return viewScaleText;
    if (upper == QLatin1String("@PROJECTNAME@"))
        return projectName;
    return text;
}

bool IsPrintScaleKeyword(const QString& text) {
    return asciiUpper(text) == QLatin1String("@PRINTSCALE@");
}

QString ExpandPrintText(TGIS_ViewerWnd* viewer, const QString& text) {
    const QString printScale = frmPrint ? frmPrint->cmbScale->currentText() : QString();
    QString viewScale, projectName;
    if (viewer) {
        viewScale = viewer->ScaleAsText();
        projectName = viewer->objectName() == QLatin1String("GIS1") ? ProjectName1 : ProjectName2;
        if (projectName.isEmpty())
            projectName = viewer->ProjectName();
    }
    return ExpandPrintTextWith(text, printScale, viewScale, projectName,
                               QDateTime::currentDateTime());
}

QString FormatDateTime(const QString& format, const QDateTime& dateTime) {
    if (format.isEmpty())
        return defaultForm(dateTime);
    const QLocale locale;
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    // Decided once for the whole format: an am/pm or a/p anywhere puts every h on the 12-hour
    // clock, so hour 13 prints 1 and hour 0 prints 12.
    const bool twelveHour = format.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                            format.contains(QLatin1String("a/p"), Qt::CaseInsensitive);
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    QString out;
    // True only while the last letter read was h; other characters keep it, so in "h:m" the m is
    // the minute, but in "h d m" the d clears it and the m is the month.
    bool afterHour = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        const QChar lower = c.toLower();
        const int run = runLength(format, i);
        // Quoted text is copied without its quotes, and an unclosed quote copies the rest of the
        // format; "'at' hh" at nine gives "at 09".
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = format.indexOf(c, i + 1);
            out += format.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        // Checked before the letter cases so that its a is not copied and its m is not taken for a
        // month; the output is lower case whatever the format's case.
        if (format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            i += 5;
            continue;
        }
        if (format.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
            out += time.hour() < 12 ? QStringLiteral("a") : QStringLiteral("p");
            i += 3;
            continue;
        }
        // y, m and d use their whole run: "yyy" prints the full year like "yyyy", and "mmmmm"
        // prints the long month name.
        int used = run;
        if (lower == QLatin1Char('y')) {
            // One or two y print the last two digits padded, so a year ending in 05 prints "05".
            out += run <= 2 ? two(date.year() % 100) : QString::number(date.year());
        } else if (lower == QLatin1Char('m')) {
            if (afterHour && run <= 2)
                out += run == 2 ? two(time.minute()) : QString::number(time.minute());
            else if (run >= 4)
                out += locale.monthName(date.month(), QLocale::LongFormat);
            else if (run == 3)
                out += locale.monthName(date.month(), QLocale::ShortFormat);
            else
                out += run == 2 ? two(date.month()) : QString::number(date.month());
        } else if (lower == QLatin1Char('d')) {
            if (run >= 4)
                out += locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
            else if (run == 3)
                out += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else
                out += run == 2 ? two(date.day()) : QString::number(date.day());
        } else if (lower == QLatin1Char('h')) {
            int hour = time.hour();
            if (twelveHour)
                hour = hour % 12 == 0 ? 12 : hour % 12;
            // h, n and s take at most two letters and the rest is read again as a new run, so
            // "hhh" at nine prints "099".
            used = std::min(run, 2);
            out += used == 2 ? two(hour) : QString::number(hour);
        } else if (lower == QLatin1Char('n')) {
            used = std::min(run, 2);
            out += used == 2 ? two(time.minute()) : QString::number(time.minute());
        } else if (lower == QLatin1Char('s')) {
            used = std::min(run, 2);
            out += used == 2 ? two(time.second()) : QString::number(time.second());
        } else if (lower == QLatin1Char('z')) {
            // One or two z take one letter and three or more take three: at 7 ms "z" prints "7",
            // "zzz" "007" and "zz" "77".
            used = run >= 3 ? 3 : 1;
            out += used == 3 ? QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0'))
                             : QString::number(time.msec());
        } else if (lower == QLatin1Char('c')) {
            used = 1;
            out += defaultForm(dateTime);
        } else if (c == QLatin1Char('/')) {
            used = 1;
            out += dateSeparator(locale);
        } else {
            used = 1;
            out += c;
        }
        // Quoted text and am/pm leave through continue before this point, so they do not change
        // afterHour: in "hh'x'mm" the mm is still the minute.
        if (lower == QLatin1Char('h'))
            afterHour = true;
        else if (lower >= QLatin1Char('a') && lower <= QLatin1Char('z'))
            afterHour = false;
        i += used;
    }
    return out;
}

double StrToFloat(const QString& text) {
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    // Unlike ParseScale nothing falls back here, and the message shows the text as typed, before
    // trimming.
    if (!ok || !std::isfinite(value))
        throw platform::Error(QStringLiteral("'%1' は正しい浮動小数点値ではありません").arg(text));
    return value;
}
