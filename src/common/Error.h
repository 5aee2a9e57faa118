#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base of every subsystem's error type: each case carries the message the
// user sees, so callers can show `message()` without knowing the subsystem.
class VarnelithError : public std::exception {
public:
    explicit VarnelithError(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const noexcept { return m_message; }
    QString errorDescription() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
