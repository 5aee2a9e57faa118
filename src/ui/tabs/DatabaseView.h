#pragma once

#include "data/DatabaseSchema.h"

#include <QWidget>
#include <functional>

class AppState;
class QPushButton;

// The database tab: for now one row per table with its two page actions.
class DatabaseView : public QWidget {
    Q_OBJECT
public:
    // `onGenerate` regenerates a table's pages; the flag forces editor pages too.
    DatabaseView(AppState& state, const DatabaseSchema& schema,
                 std::function<void(const QString& table, bool force)> onGenerate, QWidget* parent = nullptr);

    // Selects the table's page, then brings the preview forward when the
    // workspace installed that action.
    void openInPreview(const QString& table);
    void regenerate(const QString& table);

private:
    AppState& m_state;
    std::function<void(const QString&, bool)> m_onGenerate;
};
