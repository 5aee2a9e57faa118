#pragma once

#include "data/PageDesign.h"

#include <QList>
#include <QString>
#include <optional>

class AppState;
struct DatabaseSchema;

// What the dynamic content rows of a page show and what their controls do,
// decided from the stored designs alone. Row 0 is the page's primary row,
// row i + 1 the extra row at position i.
struct PageRows {
    struct Row {
        int index = 0;
        bool isPrimary = true;
        std::optional<PageDesign> design;
        QString styleTitle;
        bool hasTable = false;
        bool showsOptions = false;
        bool isLast = true;
    };

    // An entry of a picker or menu: what it reads and the value it stands for.
    struct Choice {
        QString title;
        QString value;
        bool operator==(const Choice&) const = default;
    };

    // The primary row, then every extra row in stored order.
    static QList<Row> rows(const std::optional<PageDesign>& primary, const QList<PageDesign>& extras);
    static QString styleTitle(const std::optional<PageDesign>& design, bool hasTable);

    static QString title(const Row& row);
    static QString titleToolTip(const Row& row);
    static QString styleToolTip(const Row& row);
    static QString removeToolTip(const Row& row);

    // "None" first, then every included table that has fields, in schema order.
    static QList<Choice> tableChoices(const DatabaseSchema& schema);
    // The style menu's items; an extra row adds a section, never a whole page.
    static QList<Choice> styleChoices(bool isPrimary);

    // The row controls' actions on the current page of the active project;
    // each does nothing while no project is open.
    static void chooseTable(AppState& state, int row, const QString& table);
    static void chooseStyle(AppState& state, int row, const QString& viewType);
    static void removeRow(AppState& state, int row);
    static void addRow(AppState& state);

    static inline const QString addToolTip =
        QStringLiteral("Add another dynamic content row — charts or a table from any included database table");
    static inline const QString tablePickerToolTip = QStringLiteral("Which table this row reads live");
};
