#pragma once

#include "data/DatabaseSchema.h"
#include "ui/tabs/DatabaseViewModel.h"

#include <QWidget>
#include <functional>

class AppState;
class MySQLConnectSheet;
class QCheckBox;
class QDialog;
class QLabel;
class QMenu;
class QAbstractButton;
class QScrollArea;
class SheetPresenter;
class SmallSpinner;

// The Database tab: the project's live MySQL source with the tables imported
// from it, or an invitation to connect one. It holds no project data: the
// host hands in the schema, and every control calls the application state.
class DatabaseView : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageMaxWidth = 720;
    static constexpr int pageInset = 20;
    static constexpr int pageSpacing = 14;

    // `onGenerate` regenerates a table's pages; the flag forces editor pages
    // too. The tab's own controls call the state directly; it is kept for the
    // host's use.
    DatabaseView(AppState& state, const DatabaseSchema& schema,
                 std::function<void(const QString& table, bool force)> onGenerate, QWidget* parent = nullptr);
    ~DatabaseView() override;

    // The host's schema changed: the lists follow at once.
    void setSchema(const DatabaseSchema& schema);
    const DatabaseSchema& schema() const { return m_schema; }

    DatabaseViewModel& model() { return m_model; }
    const DatabaseViewModel::ConnectFields& connectFields() const { return m_fields; }
    bool isShowingConnectSheet() const { return m_isShowingConnectSheet; }
    // The open sheet's dialog and content, or null.
    QDialog* connectDialog() const;
    MySQLConnectSheet* connectSheet() const;
    // The context menu of an included row, built as a right click shows it.
    QMenu* makeRowMenu(const DatabaseSchema::Table& table, QWidget* parent);

private:
    void rebuild();
    void updateBusy();
    void updateResult();
    void setShowingConnectSheet(bool showing);
    QWidget* makeNoSource();
    QWidget* makeLivePage(const MySQLConnectionConfig& source);
    QWidget* makeHeader(const MySQLConnectionConfig& source);
    QWidget* makeIncludedList(const QList<DatabaseSchema::Table>& tables);
    // A row of the included list (with its field count and menu) or of the
    // not-included rows.
    QWidget* makeTableRow(const DatabaseSchema::Table& table, bool included);

    AppState& m_state;
    DatabaseSchema m_schema;
    std::function<void(const QString&, bool)> m_onGenerate;
    DatabaseViewModel m_model;
    DatabaseViewModel::ConnectFields m_fields;
    bool m_isShowingConnectSheet = false;
    SheetPresenter* m_sheet = nullptr;
    QScrollArea* m_scroll = nullptr;
    // Parts of the page shown now; null when the page does not have them.
    SmallSpinner* m_spinner = nullptr;
    QAbstractButton* m_refresh = nullptr;
    QLabel* m_result = nullptr;
};
