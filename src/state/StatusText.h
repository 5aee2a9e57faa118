#pragma once

#include <QFuture>
#include <QString>
#include <exception>

// How the state turns outcomes into its status line.
namespace StatusText {

// "The error's description": a VarnelithError's message, else what() as UTF-8.
QString errorDescription(const std::exception& error);
QString errorDescription(const std::exception_ptr& error);

// A save's kept-copy notice after the operation's own status text, separated
// by a space; alone when the operation has no text of its own.
QString withNotice(const QString& status, const QString& notice);

}  // namespace StatusText
