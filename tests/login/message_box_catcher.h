#pragma once

// Answers the message boxes that the code under test opens with exec(): every
// box that shows up while the catcher lives is recorded and closed with its
// button `answer` (OK where the box has no such button).

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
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
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

class MessageBoxCatcher : public QObject {
public:
    explicit MessageBoxCatcher(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : m_answer(answer) {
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
            QPushButton* preset = box->defaultButton();
            m_messages.push_back({box->icon(), box->windowTitle(), box->text(),
                                  box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop,
                                  preset ? box->standardButton(preset) : QMessageBox::NoButton});
            if (QAbstractButton* button = box->button(m_answer))
                button->click();
            else
                box->done(QMessageBox::Ok);
        }
    }

    QMessageBox::StandardButton m_answer;
    QTimer m_poll;
    std::vector<CaughtMessage> m_messages;
};
