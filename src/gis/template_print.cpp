/*
 * Parses a key=value print template into a TGIS_Template and draws a page from it. The template
 * holds the paper, map frames with an optional frame line, scale bar and legend, texts, and free
 * boxes. TemplateReader first collects every line into entries, rejecting unknown or repeated
 * keys, then reads each group; it reports failures through EGIS_Exception with the file and line.
 * TGIS_TemplatePrint holds per-slot viewers, scales and extents plus texts. It loads the template
 * on first use and keeps it until the path changes. DrawPage maps paper millimetres to device
 * pixels, shrinking the page when the paper is smaller, then draws maps, texts and boxes in that
 * order.
 */
#include "gis/template_print.h"

#include "gis/errors.h"
#include "gis/layer_vector.h"
#include "gis/map_painter.h"
#include "gis/viewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>

namespace {

constexpr double MillimetresPerInch = 25.4;

// --- Reading ------------------------------------------------------------------

struct Entry {
    // The text after '=', trimmed, with its 1-based line number for messages.
    QString value;
    int line = 0;
};

class TemplateReader {
public:
    // The path is kept with native separators, and only for messages.
    TemplateReader(const QString& path) : m_path(QDir::toNativeSeparators(path)) {}

    // A line of 0 or less marks a fault of the whole template, so the message then names no line.
    [[noreturn]] void fail(int line, const QString& what) const {
        if (line > 0)
            throw EGIS_Exception(QStringLiteral("印刷テンプレート「%1」の%2行目: %3")
                                     .arg(m_path)
                                     .arg(line)
                                     .arg(what));
        throw EGIS_Exception(QStringLiteral("印刷テンプレート「%1」: %2").arg(m_path, what));
    }

    // collect must run first, because every reader looks up the entries it gathered. The paper is
    // read before maps, texts and boxes because rect checks each rectangle against the paper size.
    TGIS_Template read(const QByteArray& bytes) {
        collect(bytes);
        TGIS_Template t;
        readPaper(t);
        for (int n = 1; n <= TGIS_Template::SlotCount; ++n)
            readMap(t, n);
        for (int n = 1; n <= TGIS_Template::TextCount; ++n)
            readText(t, n);
        for (const Entry& box : m_boxes)
            t.Boxes.push_back(readBox(t, box));
        // Other entries alone fail: at least one of the first two map slots must be present.
        if (!t.Maps[0] && !t.Maps[1])
            fail(0, QStringLiteral("地図枠 (MAP1 または MAP2) がありません"));
        return t;
    }

private:
    // These are the keys accepted besides BOX, which collect handles before this check. For
    // example, MAP1.LEGEND and TEXT2.ALIGN pass, but MAP1.ALIGN does not.
    static bool knownKey(const QString& key) {
        static const QStringList fixed = {QStringLiteral("PAPER"), QStringLiteral("ORIENTATION")};
        if (fixed.contains(key))
            return true;
        for (int n = 1; n <= TGIS_Template::SlotCount; ++n) {
            const QString map = QStringLiteral("MAP%1").arg(n);
            for (const char* suffix : {"", ".FRAME", ".SCALEBAR", ".LEGEND"})
                if (key == map + QLatin1String(suffix))
                    return true;
        }
        for (int n = 1; n <= TGIS_Template::TextCount; ++n) {
            const QString text = QStringLiteral("TEXT%1").arg(n);
            for (const char* suffix : {"", ".RECT", ".FONT", ".ALIGN"})
                if (key == text + QLatin1String(suffix))
                    return true;
        }
        return false;
    }

    void collect(const QByteArray& bytes) {
        QByteArray data = bytes;
        if (data.startsWith("\xEF\xBB\xBF"))
            data.remove(0, 3);
        // Splitting on '\n' leaves a '\r' at the end of a CRLF line; trimmed() below removes it.
        const QList<QByteArray> lines = data.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            const int lineNo = i + 1;
            // A new decoder for each line keeps a decoding error from carrying over, so each bad
            // line is reported with its own number.
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = QString(decoder(lines[i])).trimmed();
            if (decoder.hasError())
                fail(lineNo, QStringLiteral("UTF-8 の文字として読めません"));
            // Blank lines, and lines starting with '#' or ';', are skipped as comments.
            if (text.isEmpty() || text.startsWith(QLatin1Char('#')) ||
                text.startsWith(QLatin1Char(';')))
                continue;
            // Only the first '=' splits the line, so "TEXT1 = a=b" gives the value "a=b".
            const qsizetype eq = text.indexOf(QLatin1Char('='));
            if (eq < 0)
                fail(lineNo, QStringLiteral("「=」がありません"));
            // Keys are compared upper-cased, so "map1.frame" matches. The message for an unknown
            // key still shows the key as it was written.
            const QString key = text.left(eq).trimmed().toUpper();
            const QString value = text.mid(eq + 1).trimmed();
            // BOX may appear any number of times, so boxes go to their own list, in file order,
            // rather than into the keyed map.
            if (key == QLatin1String("BOX")) {
                m_boxes.push_back({value, lineNo});
                continue;
            }
            if (!knownKey(key))
                fail(lineNo,
                     QStringLiteral("「%1」は使えない項目です").arg(text.left(eq).trimmed()));
            // A repeated key fails, and the message names the line of its first occurrence.
            if (m_entries.count(key))
                fail(lineNo, QStringLiteral("「%1」が%2行目と重複しています")
                                 .arg(key)
                                 .arg(m_entries[key].line));
            m_entries[key] = {value, lineNo};
        }
    }

    const Entry* find(const QString& key) const {
        const auto it = m_entries.find(key);
        return it == m_entries.end() ? nullptr : &it->second;
    }

    double number(const Entry& e, const QString& text) const {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        // Text that is not a number fails, and so do infinity and NaN.
        if (!ok || !std::isfinite(value))
            fail(e.line, QStringLiteral("「%1」は数値ではありません").arg(text.trimmed()));
        return value;
    }

    // "left,top,width,height" in mm, inside the paper; extra fields go to rest.
    QRectF rect(const TGIS_Template& t, const Entry& e, int extraAllowed = 0,
                QStringList* rest = nullptr) const {
        const QStringList parts = e.value.split(QLatin1Char(','));
        // Four fields are required, plus up to extraAllowed more. For example, "10,10,50,20,0.5"
        // is accepted for BOX, where extraAllowed is 1.
        if (parts.size() < 4 || parts.size() > 4 + extraAllowed)
            fail(e.line, QStringLiteral("位置は「左,上,幅,高さ」(mm) で書いてください"));
        const QRectF r(number(e, parts[0]), number(e, parts[1]), number(e, parts[2]),
                       number(e, parts[3]));
        if (r.width() <= 0 || r.height() <= 0)
            fail(e.line, QStringLiteral("幅と高さは 0 より大きくしてください"));
        const QSizeF paper = t.PaperMillimetres();
        // The 0.01 mm slack tolerates rounding at the edge. On paper 210 mm wide, left 10 with
        // width 200.005 still passes.
        constexpr double slack = 0.01;
        if (r.left() < -slack || r.top() < -slack || r.right() > paper.width() + slack ||
            r.bottom() > paper.height() + slack)
            fail(e.line, QStringLiteral("用紙 (%1 x %2 mm) の外にはみ出しています")
                             .arg(paper.width())
                             .arg(paper.height()));
        if (rest)
            *rest = parts.mid(4);
        return r;
    }

    void readPaper(TGIS_Template& t) const {
        // Orientation is read before the paper size because PaperMillimetres depends on both. It
        // accepts the English words in any case, or the single-character Japanese forms.
        if (const Entry* e = find(QStringLiteral("ORIENTATION"))) {
            const QString v = e->value.toUpper();
            if (v == QLatin1String("PORTRAIT") || v == QStringLiteral("縦"))
                t.Orientation = QPageLayout::Portrait;
            else if (v == QLatin1String("LANDSCAPE") || v == QStringLiteral("横"))
                t.Orientation = QPageLayout::Landscape;
            else
                fail(e->line, QStringLiteral("向き「%1」は PORTRAIT か LANDSCAPE で書いてください")
                                  .arg(e->value));
        }
        const Entry* e = find(QStringLiteral("PAPER"));
        if (!e)
            return;
        static const std::map<QString, QPageSize::PageSizeId> named = {
            {QStringLiteral("A3"), QPageSize::A3},
            {QStringLiteral("A4"), QPageSize::A4},
            {QStringLiteral("A5"), QPageSize::A5},
            {QStringLiteral("B4"), QPageSize::B4},
            {QStringLiteral("B5"), QPageSize::B5},
            {QStringLiteral("LETTER"), QPageSize::Letter},
            {QStringLiteral("LEGAL"), QPageSize::Legal},
        };
        // Names are matched upper-cased, so "a4" also works.
        const QString v = e->value.toUpper();
        if (const auto it = named.find(v); it != named.end()) {
            // JIS B sizes, as Japanese offices use them.
            if (it->second == QPageSize::B4)
                t.PageSize = QPageSize(QPageSize::JisB4);
            else if (it->second == QPageSize::B5)
                t.PageSize = QPageSize(QPageSize::JisB5);
            else
                t.PageSize = QPageSize(it->second);
            return;
        }
        // A custom size is written "WxH"; the value is upper-cased first, so "297x420" splits as
        // well. Each side must be between 10 and 5000 mm, so "297x420" is accepted and "5x5"
        // fails.
        const QStringList wh = v.split(QLatin1Char('X'));
        if (wh.size() == 2) {
            const double w = number(*e, wh[0]), h = number(*e, wh[1]);
            if (w >= 10 && h >= 10 && w <= 5000 && h <= 5000) {
                // ExactMatch keeps the given size instead of letting it snap to a nearby standard
                // size.
                t.PageSize = QPageSize(QSizeF(w, h), QPageSize::Millimeter, QString(),
                                       QPageSize::ExactMatch);
                return;
            }
        }
        fail(e->line, QStringLiteral("用紙「%1」は使えません (A3, A4, A5, B4, B5, LETTER, LEGAL, "
                                     "または 幅x高さ mm)")
                          .arg(e->value));
    }

    // The entry that places a map or text; when it is missing, an entry that
    // only makes sense with it (key + one of the suffixes) fails with `missing`.
    const Entry* anchor(const QString& anchorKey, const QString& key,
                        std::initializer_list<const char*> suffixes, const QString& missing) const {
        // When the anchor is absent, the first suffixed key found fails, for example MAP1.FRAME
        // without MAP1. With neither present, null is returned and the slot is skipped.
        const Entry* e = find(anchorKey);
        if (!e)
            for (const char* suffix : suffixes)
                if (const Entry* orphan = find(key + QLatin1String(suffix)))
                    fail(orphan->line, missing);
        return e;
    }

    void readMap(TGIS_Template& t, int n) const {
        const QString key = QStringLiteral("MAP%1").arg(n);
        const Entry* e = anchor(key, key, {".FRAME", ".SCALEBAR", ".LEGEND"},
                                QStringLiteral("%1 がありません").arg(key));
        if (!e)
            return;
        TGIS_TemplateMap map;
        map.Rect = rect(t, *e);
        if (const Entry* frame = find(key + QStringLiteral(".FRAME"))) {
            // The frame width is in mm, from 0 to 10. A width of 0 is accepted, and DrawPage then
            // draws no frame.
            map.FrameWidth = number(*frame, frame->value);
            if (map.FrameWidth < 0 || map.FrameWidth > 10)
                fail(frame->line, QStringLiteral("枠線の太さは 0 から 10 mm です"));
        }
        // Scale bar and legend rectangles must also lie on the paper.
        if (const Entry* bar = find(key + QStringLiteral(".SCALEBAR")))
            map.ScaleBar = rect(t, *bar);
        if (const Entry* legend = find(key + QStringLiteral(".LEGEND")))
            map.Legend = rect(t, *legend);
        t.Maps[n - 1] = map;
    }

    void readText(TGIS_Template& t, int n) const {
        const QString key = QStringLiteral("TEXT%1").arg(n);
        // For a text the anchor is TEXTn.RECT. The bare TEXTn key is among the orphans, so a value
        // given without a position fails.
        const Entry* position = anchor(key + QStringLiteral(".RECT"), key, {"", ".FONT", ".ALIGN"},
                                       QStringLiteral("%1 の位置 (%1.RECT) がありません").arg(key));
        if (!position)
            return;
        TGIS_TemplateText text;
        text.Rect = rect(t, *position);
        // An empty value leaves TemplateValue unset, so the text set through SetText is shown
        // instead.
        if (const Entry* value = find(key); value && !value->value.isEmpty())
            text.TemplateValue = value->value;
        if (const Entry* font = find(key + QStringLiteral(".FONT"))) {
            const QStringList parts = font->value.split(QLatin1Char(','));
            // split always yields at least one part, so parts[0] exists. The size is checked
            // before the format, so "300,BOLD" fails on its size.
            text.FontSize = number(*font, parts[0]);
            if (text.FontSize < 1 || text.FontSize > 200)
                fail(font->line, QStringLiteral("文字の大きさは 1 から 200 ポイントです"));
            if (parts.size() > 2 ||
                (parts.size() == 2 && parts[1].trimmed().toUpper() != QLatin1String("BOLD")))
                fail(font->line,
                     QStringLiteral("文字は「大きさ」か「大きさ,BOLD」で書いてください"));
            // For example, "12,bold" gives a bold 12-point text.
            text.Bold = parts.size() == 2;
        }
        if (const Entry* align = find(key + QStringLiteral(".ALIGN"))) {
            const QString v = align->value.toUpper();
            if (v == QLatin1String("LEFT"))
                text.Align = Qt::AlignLeft;
            else if (v == QLatin1String("CENTER"))
                text.Align = Qt::AlignHCenter;
            else if (v == QLatin1String("RIGHT"))
                text.Align = Qt::AlignRight;
            else
                fail(align->line, QStringLiteral("配置「%1」は LEFT, CENTER, RIGHT のどれかです")
                                      .arg(align->value));
        }
        t.Texts[n - 1] = text;
    }

    std::pair<QRectF, double> readBox(const TGIS_Template& t, const Entry& e) const {
        QStringList rest;
        const QRectF r = rect(t, e, 1, &rest);
        // The box line is 0.3 mm unless a fifth field is given; a given width must be above 0 and
        // at most 10.
        double width = 0.3;
        if (!rest.isEmpty()) {
            width = number(e, rest[0]);
            if (width <= 0 || width > 10)
                fail(e.line, QStringLiteral("枠線の太さは 0 より大きく 10 mm までです"));
        }
        return {r, width};
    }

    QString m_path;
    // Keyed by upper-cased key; BOX entries are kept in m_boxes instead.
    std::map<QString, Entry> m_entries;
    std::vector<Entry> m_boxes;
};

// --- Drawing ------------------------------------------------------------------

// Paper millimetres to device pixels.
struct PaperMapping {
    QPointF Origin; // device pixels of the paper's top-left corner
    double PixelsPerMm = 1;

    // For example, Origin (50,20) at 10 px/mm maps a rectangle (10,10,30,20) mm to
    // (150,120,300,200) px.
    QRectF rect(const QRectF& mm) const {
        return {Origin.x() + mm.x() * PixelsPerMm, Origin.y() + mm.y() * PixelsPerMm,
                mm.width() * PixelsPerMm, mm.height() * PixelsPerMm};
    }
    double length(double mm) const { return mm * PixelsPerMm; }
};

// Scale of a slot: the given one, or the one that fits the extent into the frame.
double effectiveScale(double scale, const TGIS_Extent& extent, const QSizeF& frameMm,
                      double metresPerUnit) {
    // A positive finite scale that was given wins. Otherwise the scale is the ratio of frame size
    // to ground size.
    if (scale > 0 && std::isfinite(scale))
        return scale;
    const double w = std::abs(extent.Width()) * metresPerUnit;
    const double h = std::abs(extent.Height()) * metresPerUnit;
    double fit = 0;
    // For example, a frame 200 mm wide over 2000 m of ground gives 0.2 / 2000 = 0.0001, which is
    // 1:10000. The smaller of the width and height ratios is taken, so the whole extent fits. The
    // result is 0 when neither side is usable.
    if (w > 0 && std::isfinite(w))
        fit = frameMm.width() / 1000 / w;
    if (h > 0 && std::isfinite(h)) {
        const double fh = frameMm.height() / 1000 / h;
        fit = fit > 0 ? std::min(fit, fh) : fh;
    }
    return fit;
}

// A round ground length (1, 2 or 5 times a power of ten metres) not longer than maxMetres.
double roundLength(double maxMetres) {
    // A value that is not positive, NaN or infinite yields 0.
    if (!(maxMetres > 0) || !std::isfinite(maxMetres))
        return 0;
    // For example, 370 m gives power 100. 5 × 100 = 500 is too long, and 2 × 100 = 200 fits, so
    // the result is 200.
    const double power = std::pow(10.0, std::floor(std::log10(maxMetres)));
    for (double step : {5.0, 2.0, 1.0})
        if (step * power <= maxMetres)
            return step * power;
    return power;
}

// A scale ratio written in the form of `form`, a text that stated another
// scale: "1/N" when it holds a "/", "1:N" when it holds a ":", the ratio as
// a number when it is one, else "1/N".
QString scaleText(double ratio, const QString& form) {
    // The denominator is 1 / ratio rounded, so a ratio of 0.0004 gives "2500".
    const QString denominator = QString::number(std::llround(1 / ratio));
    if (form.contains(QLatin1Char('/')))
        return QStringLiteral("1/") + denominator;
    if (form.contains(QLatin1Char(':')))
        return QStringLiteral("1:") + denominator;
    bool number = false;
    // When the form parses as a number in the current locale, the ratio itself is written with 6
    // significant digits.
    QLocale().toDouble(form.trimmed(), &number);
    if (number)
        return QLocale().toString(ratio, 'g', 6);
    return QStringLiteral("1/") + denominator;
}

QString lengthText(double metres) {
    // For example, 2000 gives "2 km" and 500 gives "500 m".
    if (metres >= 1000)
        return QStringLiteral("%1 km").arg(metres / 1000);
    return QStringLiteral("%1 m").arg(metres);
}

// A font of a point size on a device of dpi; sized in pixels so that the
// painter's device resolution does not matter.
QFont paperFont(double points, double dpi, bool bold = false) {
    QFont font;
    // The size is points / 72 × dpi pixels, at least 1. For example, 8 pt at 300 dpi gives 33 px.
    font.setPixelSize(std::max(1, int(std::lround(points / 72 * dpi))));
    font.setBold(bold);
    return font;
}

// A scale bar for a map at scale on a device of dpi; its texts and lines
// are sized for a page drawn at pageDpi.
void drawScaleBar(QPainter& p, const QRectF& box, double scale, double dpi, double pageDpi) {
    if (!(scale > 0))
        return;
    // One ground metre appears as scale × 1000 mm on paper, then /25.4 for inches and × dpi for
    // pixels. For example, 0.0001 at 300 dpi gives about 1.18 px per metre.
    const double pixelsPerMetreGround = scale * 1000 / MillimetresPerInch * dpi;
    const double height = box.height();
    p.save();
    p.setFont(paperFont(8, pageDpi));
    const QFontMetricsF fm(p.font(), p.device());
    const double textHeight = fm.height();
    // The bar height is at least 2 px. Otherwise it is the smaller of the room left after two text
    // rows and a quarter of the box.
    const double barHeight = std::max(2.0, std::min(height - 2 * textHeight, height / 4));
    const double barWidth = box.width() * 0.9;
    // This is the ground length that 90% of the box width covers, rounded down to a round length.
    // The bar is then centred in the box.
    const double metres = roundLength(barWidth / pixelsPerMetreGround);
    const double length = metres * pixelsPerMetreGround;
    const double left = box.left() + (box.width() - length) / 2;
    const double top = box.top() + textHeight;
    p.drawText(QRectF(box.left(), box.top(), box.width(), textHeight), Qt::AlignCenter,
               QStringLiteral("縮尺 1:%1").arg(std::llround(1 / scale)));
    // The pen is 0.1 mm at pageDpi (pageDpi / 254 px), but at least 1 px.
    QPen pen(Qt::black, std::max(1.0, pageDpi / 254));
    p.setPen(pen);
    // The bar has four alternating black and white quarters.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(i % 2 ? Qt::white : Qt::black);
        p.drawRect(QRectF(left + length * i / 4, top, length / 4, barHeight));
    }
    const double labelTop = top + barHeight;
    // Both labels use rectangles one bar-length wide, centred on the bar's two ends: "0" at the
    // left end, the length at the right.
    p.drawText(QRectF(left - length / 2, labelTop, length, textHeight), Qt::AlignCenter,
               QStringLiteral("0"));
    p.drawText(QRectF(left + length / 2, labelTop, length, textHeight), Qt::AlignCenter,
               lengthText(metres));
    p.restore();
}

void drawLegend(QPainter& p, const QRectF& box, const TGIS_ViewerWnd* viewer, double dpi) {
    p.save();
    p.setPen(QPen(Qt::black, std::max(1.0, dpi / 254)));
    p.setBrush(Qt::white);
    p.drawRect(box);
    p.setFont(paperFont(8, dpi));
    const QFontMetricsF fm(p.font(), p.device());
    // Each row is 1.3 text lines high; the padding is 0.4 of a line.
    const double row = fm.height() * 1.3, pad = fm.height() * 0.4;
    double y = box.top() + pad;
    const QList<TGIS_Layer*> layers = viewer->Items();
    // Layers are listed from the last in Items() to the first. The listing stops once the next row
    // would pass the box's bottom.
    for (auto it = layers.crbegin(); it != layers.crend() && y + row <= box.bottom(); ++it) {
        const TGIS_Layer* layer = *it;
        // Hidden and inactive layers are skipped without using a row.
        if (layer->HideFromLegend() || !layer->Active())
            continue;
        const QRectF swatch(box.left() + pad, y + row * 0.15, row * 1.2, row * 0.7);
        const auto& params = layer->Params();
        // Widths and sizes as the map on this page draws them.
        GisViewTransform page;
        page.Dpi = dpi;
        const auto* vector = dynamic_cast<const TGIS_LayerVector*>(layer);
        // The swatch kind comes from the first shape of a vector layer. Layers that are not
        // vector, or are empty, are drawn as polygons.
        const TGIS_ShapeType type = vector && vector->Geometry().ShapeCount() > 0
                                        ? vector->Geometry().Type(0)
                                        : TGIS_ShapeType::Polygon;
        // Pixel layers get a plain grey swatch.
        if (layer->IsPixel()) {
            p.fillRect(swatch, QColor(200, 200, 200));
        } else if (type == TGIS_ShapeType::Arc) {
            // A line width of 0 draws no line; only the caption is shown.
            if (params.Line.Width > 0) {
                p.setPen(QPen(params.Line.Color, page.pixels(params.Line.Width)));
                p.drawLine(QPointF(swatch.left(), swatch.center().y()),
                           QPointF(swatch.right(), swatch.center().y()));
            }
        } else if (type == TGIS_ShapeType::Point || type == TGIS_ShapeType::MultiPoint) {
            // As large as on the map, unless the row is too low for it.
            const double size = std::min(markerSizePixels(params.Marker, dpi), swatch.height());
            drawMarkerSymbol(p, swatch.center(), size, params.Marker, dpi);
        } else {
            p.setBrush(params.Area.NoFill ? QBrush(Qt::NoBrush) : QBrush(params.Area.Color));
            p.setPen(params.Area.OutlineWidth > 0
                         ? QPen(params.Area.OutlineColor, page.pixels(params.Area.OutlineWidth))
                         : QPen(Qt::NoPen));
            p.drawRect(swatch);
        }
        p.setPen(Qt::black);
        // The caption is elided to the width left of the box after the swatch and padding.
        p.drawText(QRectF(swatch.right() + pad, y, box.right() - swatch.right() - 2 * pad, row),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(layer->Caption(), Qt::ElideRight,
                                 box.right() - swatch.right() - 2 * pad));
        y += row;
    }
    p.restore();
}

} // namespace

// --- TGIS_Template -------------------------------------------------------------

QSizeF TGIS_Template::PaperMillimetres() const {
    const QSizeF size = PageSize.size(QPageSize::Millimeter);
    // Landscape swaps the page size's width and height.
    return Orientation == QPageLayout::Landscape ? size.transposed() : size;
}

QPageLayout TGIS_Template::Layout() const {
    return QPageLayout(PageSize, Orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

double TGIS_Template::FitOnto(const QSizeF& paperMm) const {
    const QSizeF page = PaperMillimetres();
    // Paper up to FitSlackMm smaller than the page still counts as fitting at 1. Otherwise the
    // smaller side ratio is used: an A3 template (297x420) on A4 (210x297) gives about 0.707.
    if (paperMm.width() + FitSlackMm >= page.width() &&
        paperMm.height() + FitSlackMm >= page.height())
        return 1;
    return std::min(paperMm.width() / page.width(), paperMm.height() / page.height());
}

TGIS_Template ParsePrintTemplate(const QByteArray& bytes, const QString& path) {
    // The path is used only in messages; the bytes are what gets parsed.
    return TemplateReader(path).read(bytes);
}

TGIS_Template ReadPrintTemplate(const QString& path) {
    QFile file(path);
    // An empty path, a path that is not a regular file, and a file that cannot be opened all give
    // the same message.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw EGIS_Exception(QStringLiteral("印刷テンプレート「%1」を読み込めません")
                                 .arg(QDir::toNativeSeparators(path)));
    return ParsePrintTemplate(file.readAll(), path);
}

// --- TGIS_TemplatePrint ------------------------------------------------------------

void TGIS_TemplatePrint::SetTemplatePath(const QString& path) {
    m_templatePath = path;
    // Clearing the cached template makes the next Template() call read the new path.
    m_template.reset();
}

TGIS_TemplatePrint::Slot* TGIS_TemplatePrint::slot(int n) {
    // Slots are numbered from 1. Out of range gives null, so setters do nothing and getters return
    // their defaults.
    return n >= 1 && n <= TGIS_Template::SlotCount ? &m_slots[n - 1] : nullptr;
}

const TGIS_TemplatePrint::Slot* TGIS_TemplatePrint::slot(int n) const {
    return n >= 1 && n <= TGIS_Template::SlotCount ? &m_slots[n - 1] : nullptr;
}

TGIS_ViewerWnd* TGIS_TemplatePrint::GIS_Viewer(int n) const {
    const Slot* s = slot(n);
    return s ? s->Viewer.data() : nullptr;
}

void TGIS_TemplatePrint::SetGIS_Viewer(int n, TGIS_ViewerWnd* viewer) {
    if (Slot* s = slot(n))
        s->Viewer = viewer;
}

double TGIS_TemplatePrint::GIS_ViewerScale(int n) const {
    const Slot* s = slot(n);
    return s ? s->Scale : 0;
}

void TGIS_TemplatePrint::SetGIS_ViewerScale(int n, double scale) {
    if (Slot* s = slot(n))
        s->Scale = scale;
}

TGIS_Extent TGIS_TemplatePrint::GIS_ViewerExtent(int n) const {
    const Slot* s = slot(n);
    return s ? s->Extent : TGIS_Extent::Empty();
}

void TGIS_TemplatePrint::SetGIS_ViewerExtent(int n, const TGIS_Extent& extent) {
    if (Slot* s = slot(n)) {
        s->Extent = extent;
        // ExtentSet makes printExtent use this extent instead of following the viewer's visible
        // one.
        s->ExtentSet = true;
    }
}

QString TGIS_TemplatePrint::Text(int n) const {
    return n >= 1 && n <= TGIS_Template::TextCount ? m_texts[n - 1] : QString();
}

void TGIS_TemplatePrint::SetText(int n, const QString& text) {
    if (n >= 1 && n <= TGIS_Template::TextCount)
        m_texts[n - 1] = text;
}

void TGIS_TemplatePrint::SetTextScale(int n, double ratio) {
    // This is the ratio a text states; pageText uses it to rewrite the text when the page is
    // shrunk.
    if (n >= 1 && n <= TGIS_Template::TextCount)
        m_textScales[size_t(n - 1)] = ratio;
}

const TGIS_Template& TGIS_TemplatePrint::Template() {
    // Parsed on first use. A failing parse leaves the cache empty, so each later call reads and
    // throws again.
    if (!m_template)
        m_template = ReadPrintTemplate(m_templatePath);
    return *m_template;
}

TGIS_Extent TGIS_TemplatePrint::printExtent(int n) const {
    const Slot& s = m_slots[size_t(n - 1)];
    // A set extent wins. Without a viewer, the stored Extent is returned even when it was never
    // set.
    if (s.ExtentSet || !s.Viewer)
        return s.Extent;
    return s.Viewer->VisibleExtent();
}

double TGIS_TemplatePrint::PageScale(int n) {
    const TGIS_Template& t = Template();
    const Slot* s = slot(n);
    // The result is 0 for a slot out of range, a map missing from the template, or a missing or
    // empty viewer. Metres per unit falls back to 1 when the coordinate system gives none.
    if (!s || !t.Maps[size_t(n - 1)] || !s->Viewer || s->Viewer->IsEmpty())
        return 0;
    const double mpu = s->Viewer->CS().MetresPerUnit() > 0 ? s->Viewer->CS().MetresPerUnit() : 1;
    return effectiveScale(s->Scale, printExtent(n), t.Maps[size_t(n - 1)]->Rect.size(), mpu);
}

QString TGIS_TemplatePrint::pageText(int n, double fit) const {
    const QString& text = m_texts[size_t(n - 1)];
    const double ratio = m_textScales[size_t(n - 1)];
    // The text is kept as is when the page is not shrunk or there is no valid ratio. Otherwise it
    // is rewritten at ratio × fit in its own form: "1/2500" with ratio 0.0004 and fit 0.5 becomes
    // "1/5000".
    if (fit >= 1 || !(ratio > 0) || !std::isfinite(ratio))
        return text;
    return scaleText(ratio * fit, text);
}

void TGIS_TemplatePrint::DrawPage(QPainter& painter, const QRectF& paper, double dpi) {
    // Device pixels / dpi gives inches, × 25.4 gives the paper size in millimetres.
    DrawPage(painter, paper, dpi, paper.size() / dpi * MillimetresPerInch);
}

void TGIS_TemplatePrint::DrawPage(QPainter& painter, const QRectF& paper, double dpi,
                                  const QSizeF& paperMm) {
    const TGIS_Template& t = Template();
    const QSizeF mm = t.PaperMillimetres();
    // The template page at its true size, centred; scaled down only when the
    // paper is smaller than the template's page.
    const double fullScale = dpi / MillimetresPerInch;
    const double k = t.FitOnto(paperMm);
    PaperMapping to;
    to.PixelsPerMm = fullScale * k;
    to.Origin = QPointF(paper.left() + (paper.width() - mm.width() * to.PixelsPerMm) / 2,
                        paper.top() + (paper.height() - mm.height() * to.PixelsPerMm) / 2);
    // pageDpi shrinks with k, so fonts and pens drawn at it shrink along with the page.
    const double pageDpi = dpi * k;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    for (int n = 1; n <= TGIS_Template::SlotCount; ++n) {
        const auto& map = t.Maps[n - 1];
        if (!map)
            continue;
        const QRectF frame = to.rect(map->Rect);
        TGIS_ViewerWnd* viewer = GIS_Viewer(n);
        // The scale of the map on the template's page; on this paper it is k times that.
        const double scale = PageScale(n);
        const TGIS_Extent given = printExtent(n);
        // Any infinite or NaN extent coordinate makes the sum non-finite, which skips the picture.
        // scale > 0 means PageScale found a viewer, so viewer is not null here.
        if (scale > 0 && std::isfinite(given.XMin + given.XMax + given.YMin + given.YMax)) {
            const double mpu = viewer->CS().MetresPerUnit() > 0 ? viewer->CS().MetresPerUnit() : 1;
            // The picture's resolution is capped at MaxMapDpi, whatever the device's resolution.
            const double mapDpi = std::min(pageDpi, MaxMapDpi);
            const QSize size(
                std::max(1, int(std::lround(map->Rect.width() / MillimetresPerInch * mapDpi))),
                std::max(1, int(std::lround(map->Rect.height() / MillimetresPerInch * mapDpi))));
            // picture pixels per map unit
            const double zoom = scale / mpu * 1000 / MillimetresPerInch * mapDpi;
            const TGIS_Point c = given.Center();
            // The area is centred on the extent and sized from the picture and the zoom, so the
            // frame shows the extent's centre at the computed scale.
            const double halfW = size.width() / zoom / 2, halfH = size.height() / zoom / 2;
            const TGIS_Extent area{c.X - halfW, c.Y - halfH, c.X + halfW, c.Y + halfH};
            const GisViewTransform view{area.XMin, area.YMax, zoom, mapDpi};
            QImage picture(size, QImage::Format_ARGB32_Premultiplied);
            drawMapLayers(picture, viewer->Items(), area, view, scale);
            // The picture is stretched onto the frame rectangle in device pixels.
            painter.drawImage(frame, picture);
        }
        // The frame line is drawn over the map picture.
        if (map->FrameWidth > 0) {
            painter.setPen(QPen(Qt::black, to.length(map->FrameWidth)));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(frame);
        }
        if (map->ScaleBar)
            drawScaleBar(painter, to.rect(*map->ScaleBar), scale * k, dpi, pageDpi);
        if (map->Legend && viewer)
            drawLegend(painter, to.rect(*map->Legend), viewer, pageDpi);
    }

    for (int n = 1; n <= TGIS_Template::TextCount; ++n) {
        const auto& text = t.Texts[n - 1];
        if (!text)
            continue;
        // The template's own value wins over text set through SetText.
        const QString value = text->TemplateValue ? *text->TemplateValue : pageText(n, k);
        if (value.isEmpty())
            continue;
        QFont font = paperFont(text->FontSize, pageDpi, text->Bold);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QRectF box = to.rect(text->Rect);
        const QFontMetricsF fm(font, painter.device());
        // The text is centred vertically in its box and elided to the box's width.
        painter.drawText(box, text->Align | Qt::AlignVCenter,
                         fm.elidedText(value, Qt::ElideRight, box.width()));
    }

    painter.setBrush(Qt::NoBrush);
    // Boxes are drawn last, over the maps and texts, without fill.
    for (const auto& [rect, width] : t.Boxes) {
        painter.setPen(QPen(Qt::black, to.length(width)));
        painter.drawRect(to.rect(rect));
    }
    painter.restore();
}
