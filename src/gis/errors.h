#pragma once

#include <QString>
#include <stdexcept>

// The error the GIS layer raises. Its message is meant for the user (Japanese)
// and names what is wrong; what() holds the same text in UTF-8 so a handler
// that only knows std::exception shows it unchanged.
class EGIS_Exception : public std::runtime_error {
public:
    // message: the user-facing text; an empty message is kept empty.
    explicit EGIS_Exception(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    // The user-facing text as given.
    QString message() const { return m_message; }

private:
    QString m_message;
};
