#include "platform/message_box.h"

#include "platform/error.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace platform {
namespace {

MessageSink& sink() {
    static MessageSink instance;
    return instance;
}

bool isOnTopWindowShown() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget* window) {
        return window->isVisible() && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
}

// The system's texts use a lone "\r" as line break.
QString withLineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The window a box stands over: parent's window while it shows, else the
// nearest showing window it belongs to (a form that warns before it is
// shown, over the main window), else the active window.
QWidget* visibleOwner(QWidget* parent) {
    for (QWidget* window = parent ? parent->window() : nullptr; window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr)
        if (window->isVisible())
            return window;
    return QApplication::activeWindow();
}

// A window kept above the others (the progress form) must not cover the box
// and its buttons: the box joins that layer, and is put on top of it when
// shown.
int execAboveOthers(QMessageBox& box) {
    if (isOnTopWindowShown())
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    box.raise();
    return box.exec();
}

} // namespace

void showMessage(MessageKind kind, const QString& text, QWidget* parent) {
    const QString shown = withLineBreaks(text);
    if (sink()) {
        sink()(kind, shown);
        return;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title = QApplication::applicationDisplayName();
    switch (kind) {
    case MessageKind::Warning:
        icon = QMessageBox::Warning;
        title = QStringLiteral("警告");
        break;
    case MessageKind::Error:
        icon = QMessageBox::Critical;
        title = QStringLiteral("エラー");
        break;
    case MessageKind::Information:
        icon = QMessageBox::Information;
        title = QStringLiteral("情報");
        break;
    case MessageKind::Question:
        icon = QMessageBox::Question;
        title = QStringLiteral("確認");
        break;
    case MessageKind::Plain:
        break;
    }
    QMessageBox box(icon, title, shown, QMessageBox::Ok, visibleOwner(parent));
    execAboveOthers(box);
}

bool askYesNo(const QString& text, QWidget* parent) {
    const QString shown = withLineBreaks(text);
    if (sink()) {
        sink()(MessageKind::Question, shown);
        return false;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), shown,
                    QMessageBox::Yes | QMessageBox::No, visibleOwner(parent));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
    box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return execAboveOthers(box) == QMessageBox::Yes;
}

MessageSink setMessageSink(MessageSink newSink) {
    MessageSink previous = std::move(sink());
    sink() = std::move(newSink);
    return previous;
}

void showException(const std::exception& error) {
    showMessage(MessageKind::Error, errorMessage(error));
}

} // namespace platform
