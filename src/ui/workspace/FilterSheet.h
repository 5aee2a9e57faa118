#pragma once

#include "data/DatabaseSchema.h"
#include "data/ViewOptions.h"
#include "ui/workspace/SheetFilterHost.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class WorkspaceState;

// The filter sheet of one page row: a text column of the row's table and the
// value it must equal. It edits the workspace's two filter choices and, on
// "Apply" or "Remove filter", changes the row's options through the design
// state; every button closes the sheet.
class FilterSheet : public QWidget {
    Q_OBJECT
public:
    struct Choice {
        QString title;
        QString value;
        bool operator==(const Choice&) const = default;
    };

    // "Filter component N", N counting from 1.
    static QString title(int row);
    // "None" (no column), then each column as its humanized name.
    static QList<Choice> columnChoices(const QList<DatabaseSchema::Field>& columns);
    // Spaces and tabs go from both ends; a line break stays and makes the
    // value unusable.
    static QString trimmedValue(const QString& value);
    // Only a value the page will filter by may be applied: a column and a
    // trimmed value the data layer accepts.
    static bool canApply(const QString& column, const QString& value);
    static bool canRemove(const std::optional<ViewOptions>& options);
    // The red caption under the field: empty while the field is empty or
    // its trimmed value can be used.
    static QString valueRefusal(const QString& value);

    static const QString& noColumnsText();
    static const QString& valueToolTip();
    static const QString& noteText();

    FilterSheet(const SheetFilterHost& inputs, WorkspaceState& workspace, QWidget* parent = nullptr);

    // Null when the table has no text columns.
    QComboBox* columnBox() const { return m_column; }
    QLineEdit* valueField() const { return m_value; }
    QLabel* refusalLabel() const { return m_refusal; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void refresh();
    void apply();
    void remove();
    void dismiss();

    SheetFilterHost m_inputs;
    WorkspaceState* m_workspace;
    QComboBox* m_column = nullptr;
    QLineEdit* m_value = nullptr;
    QLabel* m_refusal = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_cancel = nullptr;
};
