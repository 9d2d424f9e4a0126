#include "platform/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace platform {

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
    if (index >= 0 && index < m_panels.size())
        m_panels[index]->setText(text);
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
