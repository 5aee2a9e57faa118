#include "ui/assistant/AssistantWebView.h"

#include <QContextMenuEvent>

AssistantWebView::AssistantWebView(QWidget* parent) : QWebEngineView(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
}

void AssistantWebView::contextMenuEvent(QContextMenuEvent* event)
{
    // Reached only if the policy is changed: still no menu.
    event->accept();
}
