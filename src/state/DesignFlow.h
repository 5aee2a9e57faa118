#pragma once

#include "data/DatabaseSchema.h"
#include "project/PageDesign.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class AppState;

// The page rows of every page of the open project and its database schema.
// The row operations that write these come with the page-row views.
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

private:
    QMap<QString, PageDesign> m_pageDesigns;
    QMap<QString, QList<PageDesign>> m_pageExtraDesigns;
    DatabaseSchema m_projectDatabase = DatabaseSchema::empty();
    QPointer<AppState> m_app;
};
