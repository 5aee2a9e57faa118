#pragma once

#include "data/DatabaseSchema.h"
#include "surface/SurfaceInspectorSection.h"
#include "surface/SurfaceTree.h"
#include "ui/common/Binding.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

struct SurfaceCatalog;

// The editor's inspector without its widgets: what the right-hand column
// shows for the selection, derived afresh from the host's bindings on every
// call, and the edits it makes. The surface and the selection belong to the
// host; only the form binding's two choices (`bindingTable`,
// `bindingColumns`) live here, as long as the inspector does. Each edit
// writes a whole new document, then the selection where it changes, then
// calls onCommit once; a property value calls onSettledCommit instead when
// the host gave one.
class SurfaceInspectorModel {
public:
    using Value = std::optional<nlohmann::json>;
    // (form id, table name, input name → column name)
    using BindCallback =
        std::function<void(const QString& formId, const QString& table, const QMap<QString, QString>& map)>;

    // The inspector's inputs, in the order the editor hands them over.
    struct Inputs {
        Binding<nlohmann::json> surface;
        Binding<QSet<QString>> selectedIds;
        QSet<QString> boundIds;
        DatabaseSchema schema;
        BindCallback onBind;  // optional: no form binding without it
        std::function<void()> onCommit;
        // Optional: a property value's commit. Its row has already waited for
        // the user to pause, so the host can keep it without waiting again.
        std::function<void()> onSettledCommit;
    };

    // What the column shows.
    enum class Display { nothing, multiSelection, singleNode };

    // One ancestor with an id in the breadcrumb, root first.
    struct Crumb {
        QString id;
        QString text;
        bool operator==(const Crumb&) const = default;
    };

    // One binding expression of a data-bound node.
    struct DataSourceRow {
        QString key;
        QString label;
        QString expression;
        bool operator==(const DataSourceRow&) const = default;
    };

    // One property row: its identity is "<nodeId>.<propertyId>".
    struct PropertyRow {
        QString identity;
        QString nodeId;
        QString type;
        SurfacePropertySpec property;
        Value value;
    };

    struct Section {
        SurfaceInspectorSection::Title title = SurfaceInspectorSection::Title::content;
        QString header;
        std::vector<PropertyRow> rows;
    };

    // One input of a form.
    struct FormField {
        QString id;
        QString label;
        QString inputName;
        bool operator==(const FormField&) const = default;
    };

    // The column picker of one form field.
    struct ColumnPicker {
        FormField field;
        QStringList columns;  // the chosen table's columns, no "None"
        QString column;       // the stored choice, else the default column
        int currentIndex = -1;  // -1 when `column` is none of `columns`
    };

    // The "Form data binding" section as data.
    struct FormBinding {
        bool showsBoundNotice = false;
        QStringList tableChoices;  // "" (None) first, then the offered tables
        int tableIndex = -1;       // -1 when the stored table is none of the choices
        bool showsColumns = false; // a table is chosen and the schema holds it
        std::vector<ColumnPicker> pickers;
        bool showsSkippedFootnote = false;
        bool bindEnabled = false;
    };

    // The single-node form as data.
    struct SingleNodeForm {
        QString nodeId;
        QString type;
        SurfaceTree::Path path;
        std::vector<Crumb> breadcrumb;
        QString symbolName;
        QString intent;  // empty: no intent line
        bool hidden = false;
        bool bound = false;
        std::vector<DataSourceRow> dataSource;
        std::optional<FormBinding> formBinding;
        std::vector<Section> sections;
        QString arrangeCaption;
        bool upEnabled = false;
        bool downEnabled = false;
    };

    // Over the process's catalog.
    explicit SurfaceInspectorModel(Inputs inputs);
    SurfaceInspectorModel(Inputs inputs, const SurfaceCatalog& catalog);

    // New inputs from the host; the form binding's choices stay.
    void setInputs(Inputs inputs) { m_inputs = std::move(inputs); }
    const Inputs& inputs() const { return m_inputs; }
    const SurfaceCatalog& catalog() const { return *m_catalog; }

    // --- Derived from the bindings ---
    std::optional<QString> selectedId() const;
    std::optional<nlohmann::json> selectedNode() const;
    QString selectedType() const;
    Display display() const;
    // "%1 components selected" for the whole selection, stale ids included.
    QString selectionCountText() const;
    // None unless a node is inspected.
    std::optional<SingleNodeForm> singleNodeForm() const;
    // The same for a document the caller already read.
    std::optional<SingleNodeForm> singleNodeForm(const nlohmann::json& surface, const QSet<QString>& selection) const;
    // The node's "type" at the path without its last index; "page" when it
    // has none, "" when no node is there.
    static QString parentTypeName(const SurfaceTree::Path& path, const nlohmann::json& surface);

    // --- Edits ---
    // The one write path for a property: a value sets it, none removes it.
    // Nothing happens for a node that is gone.
    void commit(const QString& nodeId, const QString& key, const Value& value);
    // The Hidden toggle, for the one selected id at the moment of the change.
    void setHidden(bool on);
    void duplicateSelection();
    void deleteSelection();
    void move(const QString& id, int by);
    // A breadcrumb item: the selection becomes that ancestor alone.
    void selectAncestor(const QString& id);

    // --- Form binding ---
    static std::vector<FormField> formFields(const nlohmann::json& node);
    // The schema's tables with at least one column, in schema order.
    QList<DatabaseSchema::Table> offeredTables() const;
    static QString defaultColumn(const QString& inputName, const DatabaseSchema::Table& table);
    // The stored choice for the input name, else its default column.
    QString column(const QString& inputName, const DatabaseSchema::Table& table) const;
    bool showsFormBinding(const nlohmann::json& node) const;
    // None when the section is not shown.
    std::optional<FormBinding> formBinding(const QString& nodeId, const nlohmann::json& node) const;
    // The first table of the schema named `bindingTable`, if any.
    const DatabaseSchema::Table* chosenTable() const;

    const QString& bindingTable() const { return m_bindingTable; }
    void setBindingTable(const QString& table) { m_bindingTable = table; }
    const QMap<QString, QString>& bindingColumns() const { return m_bindingColumns; }
    void setBindingColumn(const QString& inputName, const QString& column) { m_bindingColumns[inputName] = column; }

    // "Bind form": hands (form id, `bindingTable`, input name → column) to
    // onBind, then resets both choices.
    void bindForm(const std::vector<FormField>& fields, const DatabaseSchema::Table& table, const QString& formId);

private:
    void write(const nlohmann::json& document, const std::optional<QSet<QString>>& selection,
               bool settled = false);

    Inputs m_inputs;
    const SurfaceCatalog* m_catalog;
    QString m_bindingTable;
    QMap<QString, QString> m_bindingColumns;
};
