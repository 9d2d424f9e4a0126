#pragma once

// The texts of the print form: the print scale read from its text, the
// keywords of the template texts, and numbers typed in the coordinate boxes.

#include <QDateTime>
#include <QString>

class TGIS_ViewerWnd;

// The ratio (paper length over ground length) of a print-scale text:
// "1/500" 0.002 and "1:2500" 0.0004 (split at the first "/" when there is
// one, else at ":"; numerator and denominator whole decimal numbers, fields
// after the second ignored), or a plain decimal number in the user's locale
// ("0.002", "500"). A fraction that does not convert, or whose denominator
// is 0, gives 1/1000; any other text that is not a number gives 0.001.
// Never raises.
double ParseScale(const QString& text);

// One text of the template as the print receives it:
// - text holding "@DATETIME@" anywhere (ASCII letter case ignored): now,
//   formatted by FormatDateTime with the characters after the text's first
//   ":" up to the next ":" (no colon: the default form); the whole text is
//   replaced;
// - text equal to "@PRINTSCALE@", "@VIEWSCALE@" or "@PROJECTNAME@" (case
//   ignored, nothing around it): printScaleText, viewScaleText or projectName;
// - anything else unchanged.
QString ExpandPrintTextWith(const QString& text, const QString& printScaleText,
                            const QString& viewScaleText, const QString& projectName,
                            const QDateTime& now);

// True when text is the keyword "@PRINTSCALE@" (ASCII letter case ignored,
// nothing around it), which states the print scale.
bool IsPrintScaleKeyword(const QString& text);

// ExpandPrintTextWith for viewer: the print scale is the print form's scale
// text (empty without a form), the view scale viewer's ScaleAsText, the
// project name ProjectName1 for viewer "GIS1" and ProjectName2 otherwise, or
// the viewer's own project name when that is empty. A null viewer gives
// empty view scale and project name.
QString ExpandPrintText(TGIS_ViewerWnd* viewer, const QString& text);

// dateTime formatted with the date-time letters of the stored print texts:
// yyyy/yy year, m/mm month (minute right after h/hh), mmm/mmmm month name,
// d/dd day, ddd/dddd weekday name, h/hh hour, n/nn minute, s/ss second,
// z/zzz millisecond, am/pm and a/p (12-hour clock), "/" the locale's date
// separator, text in "..." or '...' as written, c the default form; every
// other character is copied. An empty format gives the default form: the
// locale's short date, a blank and the long time (no time at midnight).
QString FormatDateTime(const QString& format, const QDateTime& dateTime);

// A floating-point number typed by the user, in the user's locale, blanks
// around it allowed. Raises platform::Error "'<text>' は正しい浮動小数点値では
// ありません" for an empty text or anything else that is not a finite number.
double StrToFloat(const QString& text);
