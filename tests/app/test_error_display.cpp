/*
 * Checks that an exception escaping an event handler, a timer callback or a signal handler is
 * caught at the application level. The exception's text is passed on to the message sink, and
 * event processing carries on. main builds app::TApplication, not the stock application, so that
 * this catching is in place. The sink member appends each shown text to m_shown, and each test
 * clears that list first.
 */
#include "app/application.h"
#include "platform/error.h"
#include "platform/message_box.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Throws on QEvent::User and counts each User + 1 event. A second event posted after the throwing
// one shows whether delivery went on after the error.
class ThrowingObject : public QObject {
public:
    int handled = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User)
            throw platform::Error(
                QStringLiteral("%1 に書き込めません").arg(QStringLiteral("/x/a.ini")));
        if (event->type() == QEvent::User + 1) {
            ++handled;
            return true;
        }
        return QObject::event(event);
    }
};

} // namespace

// Errors that leave an event handler reach the application object.
class TestErrorDisplay : public QObject {
    Q_OBJECT
private slots:
    void uncaughtErrorIsShownAndProgramGoesOn();
    void errorInButtonHandler();

private:
    QStringList m_shown;
    platform::ScopedMessageSink m_sink{
        [this](platform::MessageKind, const QString& text) { m_shown << text; }};
};

void TestErrorDisplay::uncaughtErrorIsShownAndProgramGoesOn() {
    m_shown.clear();
    ThrowingObject target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&target, new QEvent(QEvent::Type(QEvent::User + 1)));
    QTimer::singleShot(0, this, [] { throw std::runtime_error("timer failed"); });
    // Polling lets the loop deliver both posted events and the zero timer. The posted event's
    // error is expected to be shown first.
    QTRY_COMPARE(m_shown.size(), 2);
    QCOMPARE(m_shown[0], QStringLiteral("/x/a.ini に書き込めません"));
    QCOMPARE(m_shown[1], QStringLiteral("timer failed"));
    // The event posted after the throwing one was still delivered, once.
    QCOMPARE(target.handled, 1);
}

void TestErrorDisplay::errorInButtonHandler() {
    m_shown.clear();
    QPushButton button(QStringLiteral("開く"));
    connect(&button, &QPushButton::clicked, this,
            [] { throw platform::Error(QStringLiteral("プロジェクトを開けません")); });
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    // The click is delivered at once, so the shown text is compared without waiting. The button is
    // still visible afterwards.
    QCOMPARE(m_shown, QStringList{QStringLiteral("プロジェクトを開けません")});
    QVERIFY(button.isVisible());
}

int main(int argc, char* argv[]) {
    app::TApplication application(argc, argv);
    TestErrorDisplay test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_error_display.moc"
