#pragma once

// Reading a short text on a page picture (a printed page or a preview)
// without OCR: the candidate texts are drawn in the page's font and laid over
// the page's ink, and the closest one is taken.

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace pagetext {

// The font of a page text of `points` on a page drawn at pageDpi, in pixels
// of that page, as the template printer sizes it.
inline QFont font(double points, double pageDpi) {
    QFont font;
    font.setPixelSize(std::max(1, int(std::lround(points / 72 * pageDpi))));
    return font;
}

// The part of a picture that holds ink (pixels darker than mid grey), in
// grey; null when there is none.
inline QImage inked(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    QRect ink;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            if (qGray(grey.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return ink.isEmpty() ? QImage() : grey.copy(ink);
}

// Which of the texts the ink in a rectangle of mm on a page of pxPerMm reads
// as, when the page wrote it in font: each is drawn in font, cut to its ink,
// laid over the page's ink at the page's size, and the closest taken. -1 when
// the rectangle holds no ink.
inline int readsAs(const QImage& page, double pxPerMm, const QRectF& mm, const QFont& font,
                   const QStringList& texts) {
    const QImage printed =
        inked(page.copy(QRectF(mm.topLeft() * pxPerMm, mm.size() * pxPerMm).toRect()));
    if (printed.isNull())
        return -1;
    int best = -1;
    double closest = 0;
    for (int i = 0; i < texts.size(); ++i) {
        const QFontMetricsF metrics(font);
        QImage drawn(metrics.boundingRect(texts[i]).size().toSize() + QSize(8, 8),
                     QImage::Format_Grayscale8);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPointF(4, 4 + metrics.ascent()), texts[i]);
        }
        // Compared at the size the page has it: a text of other glyphs or of
        // another length differs in many pixels, and in its proportions.
        const QImage ink = inked(drawn);
        const QImage glyphs =
            ink.scaled(printed.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double proportions =
            double(ink.width()) / ink.height() / (double(printed.width()) / printed.height());
        double difference = std::abs(std::log(proportions));
        for (int y = 0; y < printed.height(); ++y)
            for (int x = 0; x < printed.width(); ++x)
                difference += std::abs(qGray(printed.pixel(x, y)) - qGray(glyphs.pixel(x, y))) /
                              255.0 / (double(printed.width()) * printed.height());
        if (best < 0 || difference < closest) {
            best = i;
            closest = difference;
        }
    }
    return best;
}

} // namespace pagetext
