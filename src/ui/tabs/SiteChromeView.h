#pragma once

#include <QString>
#include <QWidget>

class AppState;

// The header or footer editor of the open project. For now it names which
// of the two it edits.
class SiteChromeView : public QWidget {
    Q_OBJECT
public:
    // `which` is "header" or "footer".
    SiteChromeView(AppState& state, const QString& which, QWidget* parent = nullptr);

    const QString& which() const { return m_which; }

private:
    AppState& m_state;
    QString m_which;
};
