/*
 * Shared text, version-table, process and geometry helpers, each working only from its arguments.
 * The version-table lookups go through platform::readVersionResource and read the first
 * translation's string block, with the key chosen by its index in a fixed table of twelve names.
 * RunOrActivate and PlaceFormAtCorner leave the window search, the process start and the clamp to
 * the screen to the platform layer.
 */
#include "util/mvlib.h"

#include "platform/error.h"
#include "platform/process.h"
#include "platform/program_folder.h"
#include "platform/screen_area.h"
#include "platform/version_resource.h"

#include <QPoint>
#include <QRect>
#include <QStringView>
#include <QWidget>

#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr QChar kBlank = QLatin1Char(' ');
constexpr int kCornerMargin = 5;

// The order defines keyIndex: index 3 is FileVersion and index 4 is InternalName, as used by the
// update code.
constexpr std::array<const char*, 12> kVersionKeys = {
    "Comments",     "CompanyName",    "FileDescription", "FileVersion",
    "InternalName", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
    "PrivateBuild", "ProductName",    "ProductVersion",  "SpecialBuild",
};

// The string-table block of a translation entry: language then code page,
// four upper-case hex digits each.
QString blockName(quint32 translation) {
    // The low 16 bits come first: 0x04B00411 becomes "0411" then "04B0", giving "041104B0".
    return QStringLiteral("%1%2")
        .arg(translation & 0xFFFF, 4, 16, QLatin1Char('0'))
        .arg(translation >> 16, 4, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

QString NormalizeSpaces(const QString& text) {
    QStringView rest(text);
    // The ends are trimmed of all codes up to 32, tabs included, while only the blank itself is
    // collapsed inside.
    while (!rest.isEmpty() && rest.front().unicode() <= 32)
        rest = rest.sliced(1);
    while (!rest.isEmpty() && rest.back().unicode() <= 32)
        rest.chop(1);

    QString result;
    result.reserve(rest.size());
    bool afterBlank = false;
    for (QChar c : rest) {
        // "a␣␣␣b" becomes "a␣b"; a tab between two blanks breaks the run, so both blanks stay.
        if (c == kBlank) {
            if (!afterBlank)
                result += c;
            afterBlank = true;
        } else {
            result += c;
            afterBlank = false;
        }
    }
    return result;
}

QString GetDelimitedField(const QString& delimiter, const QString& text, int index) {
    // Only the single blank is normalised, so "a  b" split at " " gives "b" as field 2 rather than
    // an empty field.
    const QString normalized = delimiter == QString(kBlank) ? NormalizeSpaces(text) : text;
    QStringView rest(normalized);
    QStringView field;
    // Each pass cuts one field into `field`, so after index passes it holds the wanted field; for
    // "a,b,c" with index 2 it holds "a" and then "b". An index of 0 or less leaves it empty.
    for (int i = 0; i < index; ++i) {
        // Past the end every further field is empty; stopping here keeps a
        // huge index from looping.
        if (rest.isEmpty())
            return {};
        const qsizetype p = delimiter.isEmpty() ? -1 : rest.indexOf(delimiter);
        if (p < 0) {
            field = rest;
            rest = {};
        } else {
            field = rest.first(p);
            rest = rest.sliced(p + delimiter.size());
        }
    }
    return field.toString();
}

int CountChar(const QString& text, const QString& ch) {
    if (ch.size() != 1)
        return 0;
    return static_cast<int>(std::count(text.cbegin(), text.cend(), ch.front()));
}

QString GetFileVersionValue(const QString& fileName, quint8 keyIndex) {
    const std::optional<platform::VersionResource> resource =
        platform::readVersionResource(fileName);
    // A missing or unreadable table gives empty text rather than an exception.
    if (!resource)
        return {};
    if (resource->translations.isEmpty())
        throw platform::Error(QStringLiteral("情報の取得に失敗しました"));
    // This is tested after the translation check, so a table without translations throws even for
    // an out-of-range key.
    if (keyIndex >= kVersionKeys.size())
        return {};
    return resource->value(blockName(resource->translations.first()),
                           QString::fromLatin1(kVersionKeys[keyIndex]));
}

QString GetExeVersionValue(quint8 keyIndex) {
    return GetFileVersionValue(platform::programFilePath(), keyIndex);
}

void RunOrActivate(const QString& exePath, const QString& parameter, const QString& windowTitle) {
    // A matching window wins, and the parameter is then never passed to anything.
    if (platform::activateWindowByTitle(windowTitle))
        return;
    QStringList arguments;
    if (!parameter.isEmpty())
        arguments.append(parameter);
    platform::startDetachedProcess(exePath, arguments);
}

void PlaceFormAtCorner(QWidget* form, const QWidget* mainForm, const QString& corner) {
    if (!form || !mainForm)
        return;
    // Outer bounds, title bar and border included, as the user sees them.
    const QRect main = mainForm->frameGeometry();
    // For a child widget, frameGeometry is in its parent's coordinates, so its corner is mapped to
    // the screen.
    const QPoint mainTopLeft = mainForm->isWindow()
                                   ? main.topLeft()
                                   : mainForm->parentWidget()->mapToGlobal(main.topLeft());
    const QSize size = form->frameGeometry().size();

    // For a main window at x 100 with width 800 and a form 200 wide, right is 100 + 800 - 200 - 5
    // = 695.
    const int right = mainTopLeft.x() + main.width() - size.width() - kCornerMargin;
    const int left = mainTopLeft.x() + kCornerMargin;
    const int bottom = mainTopLeft.y() + main.height() - size.height() - kCornerMargin;
    const int top = mainTopLeft.y() + kCornerMargin;

    QPoint target;
    if (corner == QStringLiteral("右下"))
        target = {right, bottom};
    else if (corner == QStringLiteral("左下"))
        target = {left, bottom};
    else if (corner == QStringLiteral("右上"))
        target = {right, top};
    else
        return;
    if (!form->isWindow()) {
        // A child form's target is mapped back into its parent's coordinates, and no clamp to the
        // screen is applied.
        form->move(form->parentWidget()->mapFromGlobal(target));
        return;
    }
    // A main window near the screen's edge would put the form's buttons off
    // the screen.
    form->move(target);
    platform::keepOnScreen(form);
}

void NormalizeRect(const TGIS_Point& p1, const TGIS_Point& p2, double& minX, double& minY,
                   double& maxX, double& maxY) {
    minX = std::min(p1.X, p2.X);
    maxX = std::max(p1.X, p2.X);
    minY = std::min(p1.Y, p2.Y);
    maxY = std::max(p1.Y, p2.Y);
}
