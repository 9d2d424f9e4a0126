#pragma once

// The map scale measured on a printed or previewed page from the sheet grid
// of the sample projects: the sheet layer draws pure blue lines along the
// sheet edges, 400 m apart across and 300 m apart down.

#include <QImage>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace sheetgrid {

// Share of the sheet lines' pure blue in a pixel: 0 for white, for the
// river's lighter blue and for everything else that is not blue alone.
inline double blueShare(QRgb pixel) {
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    if (b < 150 || std::abs(r - g) > 40 || b - std::max(r, g) < 80)
        return 0;
    return (255.0 - (r + g) / 2.0) / 255.0;
}

// Positions (pixels) of the lines of the grid in `area` (pixels) that run
// down the page (vertical) or across it: rows or columns whose blue adds up
// to at least `least` pixels, neighbours joined, each at its weighted middle.
inline std::vector<double> linePositions(const QImage& page, const QRect& area,
                                         Qt::Orientation lines, double least) {
    const bool down = lines == Qt::Vertical;
    const int count = down ? area.width() : area.height();
    const int length = down ? area.height() : area.width();
    std::vector<double> weight(size_t(std::max(0, count)), 0.0);
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < length; ++k)
            weight[size_t(i)] += blueShare(down ? page.pixel(area.left() + i, area.top() + k)
                                                : page.pixel(area.left() + k, area.top() + i));
    std::vector<double> found;
    double sum = 0, moment = 0;
    for (int i = 0; i <= count; ++i) {
        if (i < count && weight[size_t(i)] >= least) {
            sum += weight[size_t(i)];
            moment += weight[size_t(i)] * i;
        } else if (sum > 0) {
            found.push_back((down ? area.left() : area.top()) + moment / sum);
            sum = moment = 0;
        }
    }
    return found;
}

// Scale denominator of the map in `areaMm` (mm on a page of pxPerMm): the
// median distance between neighbouring sheet lines set against the sheets'
// 400 m (lines running down) or 300 m (lines running across). 0 when fewer
// than two lines are found.
inline double scaleDenominator(const QImage& page, double pxPerMm, const QRectF& areaMm,
                               Qt::Orientation lines) {
    const QRect area = QRectF(areaMm.topLeft() * pxPerMm, areaMm.size() * pxPerMm)
                           .toRect()
                           .intersected(page.rect());
    const bool down = lines == Qt::Vertical;
    // A line crosses at least a fifth of the area.
    const double least = (down ? area.height() : area.width()) / 5.0;
    const std::vector<double> at = linePositions(page, area, lines, least);
    if (at.size() < 2)
        return 0;
    std::vector<double> gaps;
    for (size_t i = 1; i < at.size(); ++i)
        gaps.push_back(at[i] - at[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double paperMm = gaps[gaps.size() / 2] / pxPerMm;
    const double groundMetres = down ? 400 : 300;
    return groundMetres * 1000 / paperMm;
}

} // namespace sheetgrid
