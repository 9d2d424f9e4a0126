#pragma once

// Answers the message boxes that the code under test opens with exec(): every
// box that shows up while the catcher lives is recorded and closed with OK.

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <vector>

struct CaughtMessage {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    // Whether the box was kept on top of other windows, and the titles of the
    // other windows kept on top that were shown with it.
    bool keptOnTop = false;
    QStringList onTopWindows;
};

class MessageBoxCatcher : public QObject {
public:
    MessageBoxCatcher() {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { answerOpenBoxes(); });
        m_poll.start();
    }

    const std::vector<CaughtMessage>& messages() const { return m_messages; }

private:
    void answerOpenBoxes() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || box->property("caught").toBool())
                continue;
            box->setProperty("caught", true);
            QStringList onTop;
            for (const QWidget* other : QApplication::topLevelWidgets()) {
                if (other != box && other->isVisible() &&
                    other->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
                    onTop << other->windowTitle();
            }
            m_messages.push_back({box->icon(), box->windowTitle(), box->text(),
                                  box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop});
            box->done(QMessageBox::Ok);
        }
    }

    QTimer m_poll;
    std::vector<CaughtMessage> m_messages;
};
