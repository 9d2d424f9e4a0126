#include "platform/status_bar.h"

#include <QLabel>
#include <QtTest>

class TestStatusBar : public QObject {
    Q_OBJECT
private slots:
    void lastPanelReachesTheRightEdge();
    void longTextFitsItsPanel();
};

// A long zoom text in the last, narrow panel of a map window must stay
// readable: the last panel takes the room the others leave.
void TestStatusBar::lastPanelReachesTheRightEdge() {
    platform::TStatusBar bar;
    bar.addPanel(200);
    bar.addPanel(50);
    bar.resize(600, bar.height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    const QList<QLabel*> panels = bar.findChildren<QLabel*>();
    QLabel* first = nullptr;
    QLabel* last = nullptr;
    for (QLabel* label : panels) {
        if (!label->isVisible())
            continue;
        if (!first || label->x() < first->x())
            first = label;
        if (!last || label->x() > last->x())
            last = label;
    }
    QVERIFY(first && last && first != last);
    QCOMPARE(first->width(), 200);
    QVERIFY2(last->geometry().right() >= bar.contentsRect().right() - 4,
             qPrintable(QStringLiteral("last panel ends at %1 of %2")
                            .arg(last->geometry().right())
                            .arg(bar.width())));
    // The given widths stay what the panels were declared with.
    QCOMPARE(bar.panelWidth(0), 200);
    QCOMPARE(bar.panelWidth(1), 50);
}

// The map window's coordinates in its 200-pixel first panel are read whole.
void TestStatusBar::longTextFitsItsPanel() {
    platform::TStatusBar bar;
    bar.addPanel(200);
    bar.addPanel(50);
    const QString coordinates = QStringLiteral("X : -123456.3125 | Y : -29214.7656");
    bar.setPanelText(0, coordinates);
    bar.setPanelText(1, coordinates);
    QLabel* first = nullptr;
    QLabel* last = nullptr;
    for (QLabel* label : bar.findChildren<QLabel*>()) {
        if (label->text() == coordinates)
            (first ? last : first) = label;
    }
    QVERIFY(first && last);
    if (first->x() > last->x())
        std::swap(first, last);
    QCOMPARE(first->width(), 200);
    QVERIFY(QFontMetrics(first->font()).horizontalAdvance(coordinates) <
            first->contentsRect().width());
    // Short texts and the last panel, which grows instead, keep the bar's font.
    QCOMPARE(last->font(), bar.font());
    bar.setPanelText(0, QStringLiteral("X : 1 | Y : 2"));
    QCOMPARE(first->font(), bar.font());
}

QTEST_MAIN(TestStatusBar)
#include "test_status_bar.moc"
