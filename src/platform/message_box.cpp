#include "platform/message_box.h"

#include "platform/error.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {
namespace {

MessageSink& sink() {
    static MessageSink instance;
    return instance;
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
    case MessageKind::Plain:
        break;
    }
    QMessageBox box(icon, title, shown, QMessageBox::Ok, visibleOwner(parent));
    box.exec();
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
