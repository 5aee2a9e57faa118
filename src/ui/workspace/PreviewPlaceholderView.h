#pragma once

#include <QWidget>

class AppState;
class QLabel;
class QStackedLayout;
class ContentUnavailableWidget;

// What the Preview tab shows while no server serves: without a project the
// standard "No project selected" view; with one, the status line (or
// "Starting the server…") under a large symbol, in the middle of the tab.
class PreviewPlaceholderView : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPlaceholderView(AppState& state, QWidget* parent = nullptr);

    bool showsNoProject() const;
    QString message() const;
    QLabel* messageLabel() const { return m_message; }
    QLabel* symbolLabel() const { return m_symbol; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyPalette();

    AppState* m_state;
    QStackedLayout* m_stack;
    ContentUnavailableWidget* m_noProject;
    QWidget* m_starting;
    QLabel* m_symbol;
    QLabel* m_message;
};
