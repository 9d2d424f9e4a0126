#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace platform {

// What a message box shows beside its text; every box has one OK button.
enum class MessageKind {
    Warning,     // warning icon, title "警告"
    Error,       // error icon, title "エラー"
    Information, // information icon, title "情報"
    Plain,       // no icon, the application's name as title, default position
    Question,    // question icon, title "確認" (askYesNo)
};

// Shows text in a modal message box of the given kind over parent (the active
// window when null) and returns when the user has pressed OK. While a window
// kept on top of the others is shown, the box is kept on top too and comes
// up above it. A "\r" in the text breaks the line ("\r\n" counts once).
// While a sink is installed the text goes to the sink instead and nothing is
// shown.
void showMessage(MessageKind kind, const QString& text, QWidget* parent = nullptr);

// Asks text in a modal box with the buttons "はい" and "いいえ" over parent
// (the active window when null), kept on top as showMessage's box is;
// "いいえ" is the default button, so a reflexive Enter does not say yes.
// True when the user chose "はい". While a
// sink is installed the text goes to the sink (as Question) and the answer
// is "いいえ".
bool askYesNo(const QString& text, QWidget* parent = nullptr);

// Receives every message instead of a box (tests, batch runs); an empty
// function restores the boxes. Returns the sink that was installed before.
using MessageSink = std::function<void(MessageKind kind, const QString& text)>;
MessageSink setMessageSink(MessageSink sink);

// Installs a sink for its lifetime and restores the previous one after.
class ScopedMessageSink {
public:
    explicit ScopedMessageSink(MessageSink sink) : m_previous(setMessageSink(std::move(sink))) {}
    ~ScopedMessageSink() { setMessageSink(std::move(m_previous)); }
    ScopedMessageSink(const ScopedMessageSink&) = delete;
    ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

private:
    MessageSink m_previous;
};

// The application's default error display: the error's own message in an
// error box. Used where an error leaves an event handler uncaught.
void showException(const std::exception& error);

// Runs action; an exception that leaves it is shown by showException and the
// caller goes on. Used around the creation and destruction handlers of forms
// and wherever one user action must not end the program.
template <typename Action> void runShowingErrors(Action&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        showException(error);
    }
}

} // namespace platform
