#include "platform/status_bar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace platform {
namespace {

// The smallest text a panel shrinks to, in points; below it the text is cut.
constexpr qreal kMinPointSize = 6.0;

// Gives a panel of fixed width a font small enough to show its whole text:
// coordinates of many digits do not fit the widths set for the Windows font.
void fitText(QLabel* panel, const QFont& base, bool fixedWidth) {
    QFont font = base;
    if (fixedWidth && base.pointSizeF() > 0) {
        const int room = panel->width() - 2 * panel->frameWidth() - 2 * panel->margin() - 4;
        while (QFontMetrics(font).horizontalAdvance(panel->text()) > room &&
               font.pointSizeF() - 0.5 >= kMinPointSize)
            font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    if (panel->font() != font)
        panel->setFont(font);
}

} // namespace

TStatusBar::TStatusBar(QWidget* parent) : QFrame(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(2);
    m_simple = new QLabel(this);
    layout->addWidget(m_simple, 1);
    layout->addStretch(0);
    setFixedHeight(fontMetrics().height() + 8);
}

int TStatusBar::addPanel(int width, Qt::Alignment alignment, const QString& text) {
    auto* panel = new QLabel(text, this);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setAlignment(alignment);
    // As on a Windows status bar, the last panel reaches to the right edge
    // (its width is a minimum); the ones before it keep their width.
    auto* box = static_cast<QHBoxLayout*>(layout());
    if (!m_panels.isEmpty()) {
        m_panels.last()->setFixedWidth(m_widths.last());
        box->setStretchFactor(m_panels.last(), 0);
        fitText(m_panels.last(), font(), true);
    }
    panel->setMinimumWidth(width);
    box->insertWidget(static_cast<int>(m_panels.size()), panel, 1);
    m_simple->hide();
    m_panels.append(panel);
    m_widths.append(width);
    return static_cast<int>(m_panels.size()) - 1;
}

QString TStatusBar::panelText(int index) const {
    return index >= 0 && index < m_panels.size() ? m_panels[index]->text() : QString();
}

void TStatusBar::setPanelText(int index, const QString& text) {
    if (index < 0 || index >= m_panels.size())
        return;
    m_panels[index]->setText(text);
    fitText(m_panels[index], font(), index + 1 < m_panels.size());
}

int TStatusBar::panelWidth(int index) const {
    return index >= 0 && index < m_widths.size() ? m_widths[index] : -1;
}

QString TStatusBar::simpleText() const {
    return m_simple->text();
}

void TStatusBar::setSimpleText(const QString& text) {
    m_simple->setText(text);
}

void TStatusBar::mouseDoubleClickEvent(QMouseEvent* event) {
    QFrame::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

} // namespace platform
