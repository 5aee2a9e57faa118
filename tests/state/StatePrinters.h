/*
 * gtest calls the PrintTo overload for a type when it prints the values of a failed assertion.
 */
#pragma once

#include "project/AppProject.h"
#include "state/ChatMessage.h"

#include <QUrl>
#include <ostream>

// Readable failure output for the state's value types.
inline void PrintTo(const QUrl& url, std::ostream* out) { *out << '<' << url.toString().toStdString() << '>'; }

// Prints the name, path, provider raw value and resource path, with "-" when no resource path is
// set.
inline void PrintTo(const AppProject& project, std::ostream* out)
{
    *out << "AppProject{" << project.name.toStdString() << ", " << project.path().toStdString() << ", "
         << project.aiProvider.rawValue().toStdString() << ", "
         << project.coreAIResourcePath.value_or(QStringLiteral("-")).toStdString() << '}';
}

// Any role other than user prints as "assistant".
inline void PrintTo(const ChatMessage& message, std::ostream* out)
{
    *out << (message.role == ChatMessage::Role::user ? "user: " : "assistant: ") << message.text.toStdString();
}
