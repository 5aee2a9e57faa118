#pragma once

#include <QUrl>
#include <functional>

// Where web pages leave the application for the user's browser. Tests put a
// recorder in place of the desktop's opener.
namespace UrlOpener {

void open(const QUrl& url);
// Tests only; an empty handler restores the desktop's opener.
void setHandler(std::function<void(const QUrl&)> handler);

}  // namespace UrlOpener
