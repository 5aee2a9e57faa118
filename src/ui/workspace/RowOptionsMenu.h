#pragma once

#include "data/ViewOptions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class AppState;
struct DatabaseSchema;
struct PageDesign;

// The view-options menu of one dynamic content row as a plain tree: which
// sections it has, their choices with the mark of the current one, and what
// each choice changes in the row's options. Built anew from the schema and
// the stored design every time the row is drawn; nothing is cached.
struct RowOptionsMenu {
    struct Node {
        enum class Kind { submenu, choice, filter };
        Kind kind = Kind::choice;
        QString title;  // a submenu's title, a choice's or the filter button's label
        QString toolTip;
        QList<Node> children;                       // submenus only
        std::function<void(ViewOptions&)> change;  // choices only
    };

    // The column roles of the row's table, read from the schema at build time.
    struct Derived {
        QStringList rowColumns;
        std::optional<QString> dateColumn;
        std::optional<QString> firstTextColumn;
        QStringList textColumns;
        QStringList numericColumns;
        bool isChartsView = false;
        bool isDashboardView = false;
        bool chartSectionShown = false;
        QStringList shownColumns;
        int activeOptionCount = 0;
        QString effectiveChartKind;
    };

    static Derived derive(const DatabaseSchema& schema, const PageDesign& design);
    static QList<Node> build(const DatabaseSchema& schema, const PageDesign& design, int row);

    static int activeOptionCount(const std::optional<ViewOptions>& options);
    // "Options", or "Options •N" once any option is set.
    static QString label(int count);
    static QString checkPrefix(bool current);
    // The stored columns after ticking or unticking `column`: none when
    // nothing is left, else the table's columns that remain, in table order.
    static std::optional<QStringList> toggledColumns(const QStringList& shownColumns, const QStringList& rowColumns,
                                                     const QString& column);

    // Stores a choice: the row's options of the current page of the active
    // project, changed by `change`; nothing without a project.
    static void updateRowOptions(AppState& state, int row, const std::function<void(ViewOptions&)>& change);

    static inline const QString toolTip = QStringLiteral("Optional view tweaks for this table");
    static inline const QString filterToolTip = QStringLiteral("Show only rows where a text column equals a value");
    static inline const QString splitByToolTip = QStringLiteral("One series per value of the chosen column (top 8)");
};
