#pragma once

#include "data/DashboardDeclarations.h"
#include "data/DatabaseSchema.h"
#include "data/PageDesign.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class AppState;
struct AppProject;

// The page rows of every page of the open project and its database schema,
// and the operations that turn rows into generated data pages.
class DesignFlow : public QObject {
    Q_OBJECT
public:
    explicit DesignFlow(QObject* parent = nullptr);

    // The primary row of each page that has one.
    const QMap<QString, PageDesign>& pageDesigns() const { return m_pageDesigns; }
    void setPageDesigns(const QMap<QString, PageDesign>& value);
    // The extra rows of a page in display order; no entry once its last row is gone.
    const QMap<QString, QList<PageDesign>>& pageExtraDesigns() const { return m_pageExtraDesigns; }
    void setPageExtraDesigns(const QMap<QString, QList<PageDesign>>& value);
    // The open project's tables as last loaded or imported.
    const DatabaseSchema& projectDatabase() const { return m_projectDatabase; }
    void setProjectDatabase(const DatabaseSchema& value);

    // The state this flow reports to; weak, so the flow never keeps it alive.
    AppState* app() const { return m_app; }
    void setApp(AppState* app) { m_app = app; }

signals:
    void pageDesignsChanged();
    void pageExtraDesignsChanged();
    void projectDatabaseChanged();

    // --- Rows and data pages (DesignFlowPages.cpp, DesignFlowRows.cpp) ---
    // Everything here runs on the main thread, synchronously, and reports
    // through the state's status line; nothing throws. Row 0 is a page's
    // primary row, row k its k-th extra row.
public:
    // At most this many extra rows per page through addRow.
    static constexpr int maxExtraRows = 6;

    // Generates `page` from `table` (read from assets/database.json on disk),
    // stores the primary row with the options it had and writes the page.
    // True when the page file was written.
    bool generatePage(const AppProject& project, const QString& page, const QString& table, const QString& viewType,
                      const std::optional<QString>& chartMark, bool editable);
    // Regenerates the page from its stored primary row, so changed extra
    // rows show; silent when the primary row cannot be generated.
    bool renderExtraRows(const AppProject& project, const QString& page);
    // Appends the extra rows' sections, writes the page and tells the
    // preview which nodes the new page must show.
    bool applyDashboard(const AppProject& project, const QString& page, const DashboardGenerator::Output& output,
                        const QString& primaryViewType);
    // What a regeneration did: the pages written, in the order written, and
    // the status text of its last failure, when one failed.
    struct Regeneration {
        QStringList written;
        std::optional<QString> failure;
    };
    // Regenerates every page whose primary row reads `table`, in slug order.
    // The status line says what failed; the result says it too, for callers
    // that must not judge by a line anything may have written before.
    Regeneration regeneratePages(const AppProject& project, const QString& table, bool forceEditable);

    // Sets the given fields of a row, saves, then regenerates the page or
    // resets it to a blank page when its view was taken away. True when a
    // page file was written.
    bool setRowDesign(const AppProject& project, const QString& page, const std::optional<QString>& table,
                      const std::optional<QString>& viewType, const std::optional<ViewOptions>& options, int row);
    void addRow(const AppProject& project, const QString& page);
    void removeRow(const AppProject& project, const QString& page, int row);
    void setRowOptions(const AppProject& project, const QString& page, int row,
                       const std::function<void(ViewOptions&)>& change);
    void setRowFilter(const AppProject& project, const QString& page, int row, const QString& column,
                      const QString& value);
    void removeRowFilter(const AppProject& project, const QString& page, int row);
    // The include switch: when excluding, the table's pages (never "index")
    // and every row reading it go.
    void setTableIncluded(const AppProject& project, const QString& table, bool included);

    // The filter sheet's change: a column sets the filter (the value as it
    // stands), no column clears it.
    static void applyFilterOptions(ViewOptions& options, const QString& column, const QString& value);
    // The selector a loaded page must match for a row of this view type.
    static QString expectedSelector(const QString& viewType);

private:
    // Status texts go through here so an operation knows whether it said
    // anything after a record save whose kept-copy notice must follow.
    void say(const QString& text);
    // say, for a failure: also logged, as the next operation overwrites the line.
    void sayFailure(const QString& text);
    int saidCount() const { return m_said; }
    void addNotice(int mark, const QString& notice);
    void resetToBlankPage(const AppProject& project, const QString& page);
    // Store a page's rows and save their file; the save's kept-copy notice,
    // or nothing when the save failed (its error already said). No extra
    // rows remove the page's entry.
    std::optional<QString> storePrimaryRow(const AppProject& project, const QString& page, const PageDesign& row);
    std::optional<QString> storeExtraRows(const AppProject& project, const QString& page,
                                          const QList<PageDesign>& rows);
    // A row with a table and a view other than "none".
    static bool showsContent(const PageDesign& row);

    int m_said = 0;
    QString m_lastSaid;

private:
    QMap<QString, PageDesign> m_pageDesigns;
    QMap<QString, QList<PageDesign>> m_pageExtraDesigns;
    DatabaseSchema m_projectDatabase = DatabaseSchema::empty();
    QPointer<AppState> m_app;
};
