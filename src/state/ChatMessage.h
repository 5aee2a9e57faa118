#pragma once

#include <QString>
#include <QUuid>

// One line of a project's assistant transcript. Transcripts live in memory
// only, so the line has no stored form.
struct ChatMessage {
    enum class Role { user, assistant };

    QUuid id = QUuid::createUuid();  // identity of the line for lists and scrolling
    Role role = Role::user;
    QString text;

    // A new line (with a fresh random id).
    static ChatMessage make(Role role, const QString& text);

    bool operator==(const ChatMessage&) const = default;
};
