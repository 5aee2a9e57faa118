#pragma once

#include <QWebEngineView>

// The assistant window's page view: a chat page, never a context menu (no
// reload, inspect or save actions that would lead out of the chat).
class AssistantWebView : public QWebEngineView {
public:
    explicit AssistantWebView(QWidget* parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
