#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

// The application's error: its message is what the user reads, in Japanese.
// what() holds the same text in UTF-8, so a handler that only knows
// std::exception shows it unchanged.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The message of any caught exception, for display.
inline QString errorMessage(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace platform
