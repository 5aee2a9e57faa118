#pragma once

#include <QWidget>

class AssistantWebView;

// The assistant panel's content: the page view, always filling it.
class AssistantContentView : public QWidget {
public:
    explicit AssistantContentView(AssistantWebView* webView, QWidget* parent = nullptr);

    AssistantWebView* webView() const { return m_webView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AssistantWebView* m_webView;
};
