/*
 * Makes the assistant's web view its child and sets it to the whole rectangle, at construction and
 * on every resize.
 */
#include "ui/assistant/AssistantContentView.h"

#include "ui/assistant/AssistantWebView.h"

AssistantContentView::AssistantContentView(AssistantWebView* webView, QWidget* parent)
    : QWidget(parent), m_webView(webView)
{
    m_webView->setParent(this);
    m_webView->setGeometry(rect());
}

void AssistantContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_webView->setGeometry(rect());
}
