#include "platform/status_bar.h"

#include <QLabel>
#include <QtTest>

class TestStatusBar : public QObject {
    Q_OBJECT
private slots:
    void lastPanelReachesTheRightEdge();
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

QTEST_MAIN(TestStatusBar)
#include "test_status_bar.moc"
