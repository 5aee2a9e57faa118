/*
 * Setters for the flow's three observed values. Each passes its field, the new value and its own
 * change signal to assignIfChanged, so every setter pairs with exactly one signal.
 */
#include "state/DesignFlow.h"

#include "state/AppState.h"
#include "state/Observed.h"

DesignFlow::DesignFlow(QObject* parent) : QObject(parent) {}

void DesignFlow::setPageDesigns(const QMap<QString, PageDesign>& value)
{
    assignIfChanged(this, m_pageDesigns, value, &DesignFlow::pageDesignsChanged);
}

void DesignFlow::setPageExtraDesigns(const QMap<QString, QList<PageDesign>>& value)
{
    assignIfChanged(this, m_pageExtraDesigns, value, &DesignFlow::pageExtraDesignsChanged);
}

void DesignFlow::setProjectDatabase(const DatabaseSchema& value)
{
    assignIfChanged(this, m_projectDatabase, value, &DesignFlow::projectDatabaseChanged);
}
