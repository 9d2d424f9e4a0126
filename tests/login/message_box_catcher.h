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
            m_messages.push_back({box->icon(), box->windowTitle(), box->text()});
            box->done(QMessageBox::Ok);
        }
    }

    QTimer m_poll;
    std::vector<CaughtMessage> m_messages;
};
