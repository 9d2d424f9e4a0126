#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <functional>

// Answers the dialogs that the code under test opens with exec(): each new
// visible dialog is handed to `answer` (from a timer, inside the dialog's own
// event loop) until it returns true.
class DialogAnswerer : public QObject {
public:
    explicit DialogAnswerer(std::function<bool(QDialog*)> answer) : m_answer(std::move(answer)) {
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(widget);
                if (!dialog || qobject_cast<QMessageBox*>(dialog) || !dialog->isVisible() ||
                    dialog->property("answered").toBool())
                    continue;
                dialog->setProperty("answered", m_answer(dialog));
            }
        });
        m_poll.start();
    }

private:
    std::function<bool(QDialog*)> m_answer;
    QTimer m_poll;
};
