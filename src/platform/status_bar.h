#pragma once

#include <QFrame>
#include <QList>

class QLabel;

namespace platform {

// A status bar of side-by-side panels of fixed width (the last one also takes
// what room is left), or one line of simple text when it has no panels.
// Panels are numbered from 0, left to right.
class TStatusBar : public QFrame {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);

    // Adds a panel of width pixels at the right end with the given alignment
    // (Qt::AlignLeft, Qt::AlignHCenter ...) and returns its number.
    int addPanel(int width, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
                 const QString& text = {});
    // Number of panels.
    int panelCount() const { return static_cast<int>(m_panels.size()); }
    // Text of panel index; an index outside the panels gives an empty text.
    QString panelText(int index) const;
    // Sets the text of panel index; an index outside the panels is ignored.
    void setPanelText(int index, const QString& text);
    // Width given to panel index in pixels (the last panel may be drawn
    // wider); -1 for an index outside the panels.
    int panelWidth(int index) const;
    // The one line shown when the bar has no panels.
    QString simpleText() const;
    void setSimpleText(const QString& text);

signals:
    // The user double-clicked the bar (anywhere on it).
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QList<QLabel*> m_panels;
    QList<int> m_widths;
    QLabel* m_simple = nullptr;
};

} // namespace platform
