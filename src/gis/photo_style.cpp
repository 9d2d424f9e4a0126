/*
 * Turns a decoded photo into the pixels a raster layer draws. The zone strings of a PixelStyle are
 * parsed into colour boxes, and unparsable entries are dropped. A pixel inside any box, or with
 * zero alpha, becomes fully transparent. Every other pixel gets its per-channel percentage shift
 * and is premultiplied.
 */
#include "gis/photo_style.h"

#include "gis/photo_source.h"

#include <algorithm>
#include <vector>

namespace gisphoto {

namespace {

// A colour of a transparent zone: "$AARRGGBB" (Delphi hex), "0x..", "#RRGGBB" or decimal.
bool parseZoneColour(QString text, QRgb& out) {
    text = text.trimmed();
    bool ok = false;
    qulonglong v = 0;
    if (text.startsWith(QLatin1Char('$')) || text.startsWith(QLatin1Char('#')))
        v = text.mid(1).toULongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = text.mid(2).toULongLong(&ok, 16);
    else
        v = text.toULongLong(&ok, 10);
    // Both "$" and "#" read hex, and anything wider than 32 bits is refused.
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    out = static_cast<QRgb>(v);
    return true;
}

struct Zone {
    int rMin, rMax, gMin, gMax, bMin, bMax;
    bool contains(int r, int g, int b) const {
        return r >= rMin && r <= rMax && g >= gMin && g <= gMax && b >= bMin && b <= bMax;
    }
};

std::vector<Zone> parseZones(const QStringList& entries) {
    std::vector<Zone> zones;
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(QLatin1Char(','));
        // An entry needs exactly two colours split by one comma; any other entry is skipped
        // without notice.
        if (parts.size() != 2)
            continue;
        QRgb a, b;
        if (!parseZoneColour(parts[0], a) || !parseZoneColour(parts[1], b))
            continue;
        // Min and max let the two corners come in either order; the alpha bytes of both colours
        // are ignored.
        zones.push_back({std::min(qRed(a), qRed(b)), std::max(qRed(a), qRed(b)),
                         std::min(qGreen(a), qGreen(b)), std::max(qGreen(a), qGreen(b)),
                         std::min(qBlue(a), qBlue(b)), std::max(qBlue(a), qBlue(b))});
    }
    return zones;
}

} // namespace

// The drawn pixels: zones made transparent, colours adjusted, premultiplied.
QImage applyStyle(const QImage& rgba, const PixelStyle& style) {
    // The percentage is clamped to ±100 and scaled to 255: v=200 at 20% gives 200+51=251, and at
    // 50% gives 327, clamped to 255.
    const auto adjust = [](int v, int percent) {
        return std::clamp(v + std::clamp(percent, -100, 100) * 255 / 100, 0, 255);
    };
    const std::vector<Zone> zones = parseZones(style.Zones);
    const bool adjusting = style.Red != 0 || style.Green != 0 || style.Blue != 0;
    QImage out(rgba.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < rgba.height(); ++y) {
        // Reads four bytes per pixel in R,G,B,A order, so rgba must be laid out that way.
        const uint8_t* src = rgba.constScanLine(y);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < rgba.width(); ++x, src += 4) {
            int r = src[0], g = src[1], b = src[2];
            const int a = src[3];
            bool transparent = a == 0;
            // Zones test the photo's own colours, before the adjustment below.
            for (const Zone& z : zones) {
                if (z.contains(r, g, b)) {
                    transparent = true;
                    break;
                }
            }
            if (transparent) {
                line[x] = 0;
                continue;
            }
            if (adjusting) {
                r = adjust(r, style.Red);
                g = adjust(g, style.Green);
                b = adjust(b, style.Blue);
            }
            line[x] = qPremultiply(qRgba(r, g, b, a));
        }
    }
    return out;
}

} // namespace gisphoto
