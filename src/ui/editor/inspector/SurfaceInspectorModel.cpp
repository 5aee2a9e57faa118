/*
 * Derives what the inspector shows from the host's bindings and turns its controls into document
 * edits. Every read goes back to `m_inputs.surface()` and `selectedIds()`, so nothing derived is
 * kept between calls. singleNodeForm reads the selected node in place through nodeAt and assembles
 * breadcrumb, property sections, form binding and arrange controls from it and the catalog. Each
 * edit builds a whole new document from a fresh read and passes it through write, which sets the
 * surface, then the selection if one is given, then fires one commit callback. The only state held
 * across calls is the form binding's table and column choices, which bindForm clears.
 */
#include "ui/editor/inspector/SurfaceInspectorModel.h"

#include "surface/SurfaceCatalog.h"
#include "surface/SurfaceTreeIds.h"
#include "ui/editor/SurfaceSelection.h"
#include "ui/editor/inspector/SurfacePropertyRowModel.h"

#include <QCoreApplication>

using nlohmann::json;

namespace {

// Translates under the SurfaceInspectorView context, so these strings share that view's
// translations.
QString tr(const char* text) { return QCoreApplication::translate("SurfaceInspectorView", text); }

// Empty for a non-object node, a missing key or a non-string value alike; isString tells those
// apart.
QString stringOf(const json& node, const char* key)
{
    if (!node.is_object())
        return {};
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool isString(const json& node, const char* key)
{
    if (!node.is_object())
        return false;
    const auto it = node.find(key);
    return it != node.end() && it->is_string();
}

// The node at the path, read in place: a form is derived on every redraw,
// and a copy of a parent near the root is a copy of most of the page.
const json* nodeAt(const SurfaceTree::Path& path, const json& surface)
{
    // Without an object root there is no node at all, not even for an empty path.
    if (!surface.is_object())
        return nullptr;
    const auto root = surface.find("root");
    if (root == surface.end() || !root->is_object())
        return nullptr;
    // An empty path returns the root itself.
    const json* node = &*root;
    for (const int index : path) {
        const json& kids = SurfaceTree::children(*node);
        // A negative or past-the-end index gives null instead of an out-of-range access.
        if (index < 0 || index >= static_cast<int>(kids.size()))
            return nullptr;
        node = &kids[static_cast<size_t>(index)];
    }
    return node;
}

bool startsWithAt(const SurfaceInspectorModel::Value& value)
{
    // True only for a present string value beginning with '@'; bound nodes drop content rows
    // holding such a value.
    return value && value->is_string() && value->get_ref<const std::string&>().starts_with('@');
}

}  // namespace

SurfaceInspectorModel::SurfaceInspectorModel(Inputs inputs) : SurfaceInspectorModel(std::move(inputs), SurfaceCatalog::shared()) {}

// The catalog is held by pointer, so it must outlive the model.
SurfaceInspectorModel::SurfaceInspectorModel(Inputs inputs, const SurfaceCatalog& catalog)
    : m_inputs(std::move(inputs)), m_catalog(&catalog)
{
}

// --- Derived from the bindings ---

std::optional<QString> SurfaceInspectorModel::selectedId() const
{
    const QSet<QString> selection = m_inputs.selectedIds();
    // An empty selection and a multiple one both give none.
    if (selection.size() != 1)
        return std::nullopt;
    return *selection.begin();
}

std::optional<json> SurfaceInspectorModel::selectedNode() const
{
    const std::optional<QString> id = selectedId();
    if (!id)
        return std::nullopt;
    // Read once so the path lookup and the node fetch see the same document.
    const json surface = m_inputs.surface();
    const auto path = SurfaceTree::path(*id, surface);
    return path ? SurfaceTree::node(*path, surface) : std::nullopt;
}

QString SurfaceInspectorModel::selectedType() const
{
    const std::optional<json> node = selectedNode();
    return node ? stringOf(*node, "type") : QString();
}

SurfaceInspectorModel::Display SurfaceInspectorModel::display() const
{
    if (selectedNode())
        return Display::singleNode;
    // One selected id whose node is gone falls through to `nothing`, since the set's size is 1,
    // not 2 or more.
    return m_inputs.selectedIds().size() < 2 ? Display::nothing : Display::multiSelection;
}

QString SurfaceInspectorModel::selectionCountText() const
{
    return tr("%1 components selected").arg(m_inputs.selectedIds().size());
}

std::optional<SurfaceInspectorModel::SingleNodeForm> SurfaceInspectorModel::singleNodeForm() const
{
    return singleNodeForm(m_inputs.surface(), m_inputs.selectedIds());
}

std::optional<SurfaceInspectorModel::SingleNodeForm>
SurfaceInspectorModel::singleNodeForm(const json& surface, const QSet<QString>& selection) const
{
    if (selection.size() != 1)
        return std::nullopt;
    const QString id = *selection.begin();
    const auto path = SurfaceTree::path(id, surface);
    // Reads in place rather than copying the node, as the form is rebuilt on every redraw.
    const json* node = path ? nodeAt(*path, surface) : nullptr;
    if (!node)
        return std::nullopt;

    SingleNodeForm form;
    form.nodeId = id;
    form.type = stringOf(*node, "type");
    form.path = *path;
    for (const auto& [crumbId, text] : SurfaceTree::breadcrumb(id, surface, *m_catalog))
        form.breadcrumb.push_back({crumbId, text});
    form.symbolName = SurfaceComponentSpec::symbolName(form.type);
    const SurfaceComponentSpec* spec = m_catalog->component(form.type);
    // A type missing from the catalog leaves intent empty.
    if (spec)
        form.intent = spec->intent;
    const auto hidden = node->find("hidden");
    // Only a boolean true counts; a string "true" or the number 1 leaves hidden false.
    form.hidden = hidden != node->end() && hidden->is_boolean() && hidden->get<bool>();
    form.bound = SurfaceTree::isBound(*node, m_inputs.boundIds);
    if (form.bound)
        for (const auto& [key, expression] : SurfaceTree::bindingExpressions(*node))
            form.dataSource.push_back({key, SurfacePropertyRowModel::propertyDisplayName(key), expression});
    form.formBinding = formBinding(id, *node);

    using Title = SurfaceInspectorSection::Title;
    for (const SurfaceInspectorSection& section : SurfaceInspectorSection::sections(form.type, *m_catalog)) {
        // The header is the title's raw value; rows are filled below, and a section left with none
        // is dropped.
        Section shown{section.title, SurfaceInspectorSection::rawValue(section.title), {}};
        for (const SurfacePropertySpec& property : section.properties) {
            const std::string key = property.id.toStdString();
            const auto found = node->find(key);
            // A missing key gives an empty Value, while a key holding JSON null gives a present
            // null, so the two stay distinct.
            const Value value = found != node->end() ? Value(*found) : std::nullopt;
            // Data fills what the page generates, so only static text and styling stay editable.
            if (form.bound) {
                if (section.title == Title::data)
                    continue;
                // For example a bound node keeps a text property holding "Hello" but drops one
                // holding "@title", along with every non-text content property.
                if (section.title == Title::content
                    && (property.kind.which != SurfacePropertySpec::Kind::Case::text || startsWithAt(value)))
                    continue;
            }
            // Node "a1" and property "text" give the identity "a1.text".
            shown.rows.push_back({id + QLatin1Char('.') + property.id, id, form.type, property, value});
        }
        if (!shown.rows.empty())
            form.sections.push_back(std::move(shown));
    }

    if (form.path.empty()) {
        form.arrangeCaption = tr("Page root");
    } else {
        // The position is one-based: path {0, 2} reads "Position 3 in" followed by the parent's
        // type name.
        form.arrangeCaption =
            tr("Position %1 in %2").arg(form.path.back() + 1).arg(parentTypeName(form.path, surface));
        const json* parent = nodeAt(SurfaceTree::Path(form.path.begin(), form.path.end() - 1), surface);
        // A parent that cannot be read gives zero siblings, which turns Down off.
        const int siblings = parent ? static_cast<int>(SurfaceTree::children(*parent).size()) : 0;
        form.upEnabled = form.path.back() > 0;
        // Also off on the last sibling, where a move would change nothing.
        form.downEnabled = form.path.back() < siblings - 1;
    }
    return form;
}

QString SurfaceInspectorModel::parentTypeName(const SurfaceTree::Path& path, const json& surface)
{
    // The empty path reads the root itself, as it has no parent.
    const json* parent = nodeAt(path.empty() ? path : SurfaceTree::Path(path.begin(), path.end() - 1), surface);
    if (!parent)
        return {};
    // A parent with no string "type" reads as "page".
    return isString(*parent, "type") ? stringOf(*parent, "type") : QStringLiteral("page");
}

// --- Edits ---

void SurfaceInspectorModel::commit(const QString& nodeId, const QString& key, const Value& value)
{
    const json surface = m_inputs.surface();
    // The path comes from a fresh read, so an id deleted since the row was built finds none and
    // nothing is written.
    const auto path = SurfaceTree::path(nodeId, surface);
    if (!path)
        return;
    const std::string name = key.toStdString();
    write(SurfaceTree::updateNode(*path, surface,
                                  [&](json& node) {
                                      // An empty Value erases the key rather than storing null.
                                      if (value)
                                          node[name] = *value;
                                      else
                                          node.erase(name);
                                  }),
          std::nullopt, true);
}

void SurfaceInspectorModel::setHidden(bool on)
{
    if (const std::optional<QString> id = selectedId())
        commit(*id, QStringLiteral("hidden"), on ? Value(true) : std::nullopt);
}

void SurfaceInspectorModel::duplicateSelection()
{
    const json surface = m_inputs.surface();
    // Duplicated in outline order, and the copies' ids become the whole new selection.
    const QStringList ids = SurfaceSelection::selectedIdsInDocumentOrder(m_inputs.selectedIds(), surface);
    if (ids.isEmpty())
        return;
    const SurfaceTree::Duplication result = SurfaceTree::duplicate(ids, surface);
    write(result.document, QSet<QString>(result.ids.begin(), result.ids.end()));
}

void SurfaceInspectorModel::deleteSelection()
{
    const QSet<QString> selection = m_inputs.selectedIds();
    if (selection.isEmpty())
        return;
    // The selection is emptied, as the nodes it named are gone; an empty selection writes nothing.
    write(SurfaceTree::deleteNodes(selection, m_inputs.surface()), QSet<QString>());
}

void SurfaceInspectorModel::move(const QString& id, int by)
{
    json surface = m_inputs.surface();
    const auto path = SurfaceTree::path(id, surface);
    if (!path)
        return;
    // Without an object root the document goes to write unchanged.
    if (surface.is_object() && surface.contains("root") && surface["root"].is_object()) {
        json root = surface["root"];
        // moveChild gets the parent and the child's full path; for the root, the root stands in as
        // its own parent.
        const SurfaceTree::Path parentPath = path->empty() ? *path : SurfaceTree::Path(path->begin(), path->end() - 1);
        // The root is copied out, edited through modifyNode and written back, leaving the
        // selection untouched.
        SurfaceTree::modifyNode(root, parentPath, [&](json& parent) { SurfaceTree::moveChild(parent, *path, by); });
        surface["root"] = std::move(root);
    }
    // Written and committed even where nothing moved.
    write(surface, std::nullopt);
}

void SurfaceInspectorModel::selectAncestor(const QString& id)
{
    // Copied before set, for the same reason as in write.
    const Binding<QSet<QString>> selection = m_inputs.selectedIds;
    selection.set({id});
}

// Through copies: the host may hand over new inputs, replacing the bindings
// being called, while a write is still running.
void SurfaceInspectorModel::write(const json& document, const std::optional<QSet<QString>>& selection,
                                  bool settled)
{
    const Binding<json> surface = m_inputs.surface;
    const Binding<QSet<QString>> selectedIds = m_inputs.selectedIds;
    const std::function<void()> onCommit =
        settled && m_inputs.onSettledCommit ? m_inputs.onSettledCommit : m_inputs.onCommit;
    // The document is set before the selection, and the single callback runs after both.
    surface.set(document);
    if (selection)
        selectedIds.set(*selection);
    if (onCommit)
        onCommit();
}

// --- Form binding ---

std::vector<SurfaceInspectorModel::FormField> SurfaceInspectorModel::formFields(const json& node)
{
    std::vector<FormField> fields;
    for (const json& child : SurfaceTree::children(node)) {
        const QString type = stringOf(child, "type");
        // Only direct children of type "Field" or "Switch" count; deeper descendants are not
        // searched.
        if (type != QLatin1String("Field") && type != QLatin1String("Switch"))
            continue;
        FormField field;
        field.inputName = stringOf(child, "name");
        // The label falls back to the input name, then "Unnamed field"; the id falls back to the
        // input name, which may be empty.
        if (isString(child, "label"))
            field.label = stringOf(child, "label");
        else
            field.label = field.inputName.isEmpty() ? tr("Unnamed field") : field.inputName;
        field.id = isString(child, "id") ? stringOf(child, "id") : field.inputName;
        fields.push_back(std::move(field));
    }
    return fields;
}

QList<DatabaseSchema::Table> SurfaceInspectorModel::offeredTables() const
{
    QList<DatabaseSchema::Table> offered;
    for (const DatabaseSchema::Table& table : m_inputs.schema.tables)
        if (!table.fields.isEmpty())
            offered << table;
    return offered;
}

QString SurfaceInspectorModel::defaultColumn(const QString& inputName, const DatabaseSchema::Table& table)
{
    // An exact name match wins: input "email" over columns id and email picks email, while input
    // "phone" falls back to the first column, id; a table with no columns gives "".
    for (const DatabaseSchema::Field& field : table.fields)
        if (field.name == inputName)
            return field.name;
    return table.fields.isEmpty() ? QString() : table.fields.first().name;
}

QString SurfaceInspectorModel::column(const QString& inputName, const DatabaseSchema::Table& table) const
{
    // Stored choices are keyed by input name alone, so a choice made under one table carries over
    // when another is picked.
    const auto stored = m_bindingColumns.constFind(inputName);
    return stored != m_bindingColumns.constEnd() ? *stored : defaultColumn(inputName, table);
}

bool SurfaceInspectorModel::showsFormBinding(const json& node) const
{
    // Shown only with an onBind callback, a non-empty schema and at least one form field among the
    // node's children.
    return m_inputs.onBind && !m_inputs.schema.tables.isEmpty() && !formFields(node).empty();
}

const DatabaseSchema::Table* SurfaceInspectorModel::chosenTable() const
{
    // An empty choice is None, even if the schema held a table with that name.
    if (m_bindingTable.isEmpty())
        return nullptr;
    for (const DatabaseSchema::Table& table : m_inputs.schema.tables)
        if (table.name == m_bindingTable)
            return &table;
    return nullptr;
}

std::optional<SurfaceInspectorModel::FormBinding> SurfaceInspectorModel::formBinding(const QString& nodeId,
                                                                                      const json& node) const
{
    if (!showsFormBinding(node))
        return std::nullopt;
    FormBinding section;
    // Bound ids are compared in key form, as selection ids are.
    section.showsBoundNotice = SurfaceSelection::keys(m_inputs.boundIds).contains(SurfaceTree::idKey(nodeId));
    // None comes first, so an empty bindingTable gives index 0, and a stored table no longer
    // offered gives -1.
    section.tableChoices << QString();
    for (const DatabaseSchema::Table& table : offeredTables())
        section.tableChoices << table.name;
    section.tableIndex = static_cast<int>(section.tableChoices.indexOf(m_bindingTable));
    const DatabaseSchema::Table* table = chosenTable();
    section.showsColumns = table != nullptr;
    if (!table)
        return section;
    QStringList columns;
    for (const DatabaseSchema::Field& field : table->fields)
        columns << field.name;
    for (const FormField& field : formFields(node)) {
        const QString chosen = column(field.inputName, *table);
        // currentIndex is -1 when the stored column is not in this table.
        section.pickers.push_back({field, columns, chosen, static_cast<int>(columns.indexOf(chosen))});
        // With fields named "" and "email", both the footnote and the Bind button are on.
        if (field.inputName.isEmpty())
            section.showsSkippedFootnote = true;
        else
            section.bindEnabled = true;
    }
    return section;
}

void SurfaceInspectorModel::bindForm(const std::vector<FormField>& fields, const DatabaseSchema::Table& table,
                                     const QString& formId)
{
    QMap<QString, QString> map;
    for (const FormField& field : fields)
        if (!field.inputName.isEmpty())
            map.insert(field.inputName, column(field.inputName, table));
    // Callback and table are copied before the call, as in write; both choices reset afterwards
    // even without onBind.
    const BindCallback onBind = m_inputs.onBind;
    const QString tableName = m_bindingTable;
    if (onBind)
        onBind(formId, tableName, map);
    m_bindingTable.clear();
    m_bindingColumns.clear();
}
