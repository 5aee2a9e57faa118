/*
 * Turns a local-edit reply into rendered page files. The accepted surface first gets field names
 * filled from the reply's database section. A guarded add or edit that loses more than half of the
 * current node ids is then stopped with a conflict that carries the plain rendering. The form
 * binding and the list, value, chart and mutation declarations are read from the reply, and each
 * is kept only where the surface's ids and the schema's tables and fields back it. Kinds the reply
 * left empty are carried over from the current page while their targets survive. localEditResult
 * then renders the surface and keeps only the files the project manager allows.
 */
#include "ai/VarnelithGenerator.h"

#include "ai/VarnelithAIError.h"
#include "ai/VarnelithCoreModel.h"
#include "project/ProjectManager.h"
#include "surface/SurfaceError.h"
#include "surface/SurfacePageWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using nlohmann::json;
using DashboardGenerator::ChartDecl;
using DashboardGenerator::ListDecl;
using DashboardGenerator::MutationDecl;
using DashboardGenerator::ValueDecl;

namespace {

// Every string "id" of the surface's tree, or of its nodes of one type.
QSet<QString> idsOf(const QString& surfaceText, const std::optional<QString>& type)
{
    // Unreadable text gives an empty set, so keptIdCount then finds none of the current ids.
    QSet<QString> ids;
    const std::optional<json> document = VarnelithCoreModel::lenientJSONObject(surfaceText);
    if (!document)
        return ids;
    // With no type, wanted stays empty and every node's id counts.
    const std::optional<std::string> wanted = type ? std::optional(type->toStdString()) : std::nullopt;
    // walkTree calls back once for each node under the document's root member.
    VarnelithCoreModel::walkTree(document->at("root"), [&](const json& node) {
        if (wanted) {
            const auto nodeType = node.find("type");
            // When a type is wanted, nodes with a missing or non-string type are skipped.
            if (nodeType == node.end() || !nodeType->is_string() || nodeType->get_ref<const std::string&>() != *wanted)
                return;
        }
        const auto id = node.find("id");
        // Ids that are not strings are ignored, and duplicate ids collapse in the set.
        if (id != node.end() && id->is_string())
            ids.insert(QString::fromStdString(id->get<std::string>()));
    });
    return ids;
}

QSet<QString> gridIds(const QString& surfaceText)
{
    // DataGrid and Table nodes both count as grids, so lists and mutations may target either.
    return VarnelithGenerator::nodeIds(QStringLiteral("DataGrid"), surfaceText)
        | VarnelithGenerator::nodeIds(QStringLiteral("Table"), surfaceText);
}

qsizetype keptIdCount(const QSet<QString>& currentIds, const QString& surfaceText)
{
    const QSet<QString> newIds = idsOf(surfaceText, std::nullopt);
    // Counts the current ids found anywhere in the new surface, whatever node type now carries
    // them.
    return std::count_if(currentIds.cbegin(), currentIds.cend(),
                         [&newIds](const QString& id) { return newIds.contains(id); });
}

// Each table's field names; when two tables share a name the first one's win.
QHash<QString, QSet<QString>> columnsByTable(const DatabaseSchema& schema)
{
    QHash<QString, QSet<QString>> columns;
    for (const DatabaseSchema::Table& table : schema.tables) {
        // Skips any later table with the same name, so its fields never merge into the first
        // one's.
        if (columns.contains(table.name))
            continue;
        QSet<QString>& names = columns[table.name];
        for (const DatabaseSchema::Field& field : table.fields)
            names.insert(field.name);
    }
    return columns;
}

std::optional<QString> unlessEmpty(const QString& text)
{
    // Empty means no column, as a count declaration may carry none.
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// The current declarations whose target the surface still has.
template <typename Decl>
QList<Decl> stillTargeted(const QList<Decl>& current, const QSet<QString>& ids)
{
    QList<Decl> kept;
    // Keeps the current order and drops each declaration whose into id the surface no longer has.
    std::copy_if(current.cbegin(), current.cend(), std::back_inserter(kept),
                 [&ids](const Decl& decl) { return ids.contains(decl.into); });
    return kept;
}

}  // namespace

double VarnelithGenerator::keptNodeIdRatio(const QSet<QString>& currentIds, const QString& surfaceText)
{
    // No current ids means nothing can be lost, so the ratio is 1. Example: 4 current ids with 3
    // still present give 0.75.
    if (currentIds.isEmpty())
        return 1.0;
    return double(keptIdCount(currentIds, surfaceText)) / double(currentIds.size());
}

QSet<QString> VarnelithGenerator::nodeIds(const QString& type, const QString& surfaceText)
{
    return idsOf(surfaceText, type);
}

std::optional<SurfacePage::Binding> VarnelithGenerator::deriveFormBinding(const QString& reply,
                                                                          const QString& surfaceText,
                                                                          const DatabaseSchema& schema)
{
    // A reply with no database section gives no binding.
    const std::optional<VarnelithCoreModel::DeclaredBinding> declared =
        VarnelithCoreModel::bindingFromDatabaseSection(reply);
    if (!declared)
        return std::nullopt;
    // The declared table must match a schema table by exact name; the first match is used.
    const auto table = std::find_if(schema.tables.cbegin(), schema.tables.cend(),
                                    [&](const DatabaseSchema::Table& t) { return t.name == declared->table; });
    if (table == schema.tables.cend())
        return std::nullopt;

    // Input names come from the surface, so a mapping for an input the surface lacks is dropped.
    const QSet<QString> fields = VarnelithCoreModel::fieldNames(surfaceText);
    const auto fieldOf = [&table](const QString& column) -> const DatabaseSchema::Field* {
        const auto found = std::find_if(table->fields.cbegin(), table->fields.cend(),
                                        [&column](const DatabaseSchema::Field& f) { return f.name == column; });
        return found == table->fields.cend() ? nullptr : &*found;
    };
    SurfacePage::Binding binding{table->name, {}, {}};
    QSet<QString> mappedColumns;
    // Each map entry runs from input name to column. It is kept only if the surface has the input
    // and the table has the column.
    for (auto it = declared->map.cbegin(); it != declared->map.cend(); ++it) {
        const DatabaseSchema::Field* field = fieldOf(it.value());
        if (!fields.contains(it.key()) || !field)
            continue;
        binding.map.insert(it.key(), it.value());
        mappedColumns.insert(it.value());
        // The inputs mapped to required columns are listed as required, in map order.
        if (field->required)
            binding.requiredInputs << it.key();
    }
    // No usable entry means no binding at all.
    if (binding.map.isEmpty())
        return std::nullopt;
    // A form that cannot fill every required column would fail on every save.
    for (const DatabaseSchema::Field& field : table->fields)
        if (field.required && !mappedColumns.contains(field.name))
            return std::nullopt;
    // Example: a table whose required columns are name and email, with a map of only {n: name},
    // gives no binding, because email is never filled.
    return binding;
}

QList<ListDecl> VarnelithGenerator::deriveLists(const QString& reply, const QString& surfaceText,
                                                const DatabaseSchema& schema)
{
    // Declared lists are added first, so they win over inferred ones for the same grid id.
    const QHash<QString, QSet<QString>> columns = columnsByTable(schema);
    const QList<VarnelithCoreModel::GridColumns> grids = VarnelithCoreModel::gridColumns(surfaceText);
    const QSet<QString> grid = gridIds(surfaceText);
    QList<ListDecl> lists;
    QSet<QString> listed;
    const auto add = [&](const QString& into, const QString& table) {
        ListDecl list;
        list.into = into;
        list.table = table;
        lists << list;
        listed.insert(into);
    };
    // A declaration is kept when its table has at least one field, its target is a grid, and that
    // grid has no list yet. The first declaration for an id wins.
    for (const VarnelithCoreModel::DeclaredList& declared : VarnelithCoreModel::listDeclarations(reply))
        if (!columns.value(declared.table).isEmpty() && grid.contains(declared.into)
            && !listed.contains(declared.into))
            add(declared.into, declared.table);
    // Each grid still unlisted and having column keys is matched against the schema. A table fits
    // when every key names one of its fields.
    for (const VarnelithCoreModel::GridColumns& g : grids) {
        if (listed.contains(g.id) || g.keys.isEmpty())
            continue;
        std::optional<QString> match;
        int matches = 0;
        // Scans schema.tables, not the name hash, so two schema entries with the same name both
        // count as matches.
        for (const DatabaseSchema::Table& table : schema.tables) {
            const bool fits = std::all_of(g.keys.cbegin(), g.keys.cend(), [&table](const QString& key) {
                return std::any_of(table.fields.cbegin(), table.fields.cend(),
                                   [&key](const DatabaseSchema::Field& f) { return f.name == key; });
            });
            // Example: keys {name, price}; table A has both and table B has only name. That is one
            // match, so the grid lists A. If B also had price, the grid would get no list.
            if (fits) {
                ++matches;
                match = table.name;
            }
        }
        // Two fitting tables leave the choice to the user: a guess could show the wrong rows.
        if (matches == 1)
            add(g.id, *match);
    }
    return lists;
}

QList<ValueDecl> VarnelithGenerator::deriveValues(const QString& reply, const QString& surfaceText,
                                                  const DatabaseSchema& schema)
{
    // Only declarations that point at a Card node may give a value.
    const QHash<QString, QSet<QString>> columns = columnsByTable(schema);
    const QSet<QString> cards = nodeIds(QStringLiteral("Card"), surfaceText);
    QList<ValueDecl> values;
    for (const VarnelithCoreModel::DeclaredValue& declared : VarnelithCoreModel::valueDeclarations(reply)) {
        // A count may name no column. Any other aggregate needs a column the table has, and a
        // filter column, when given, must exist too.
        const auto table = columns.constFind(declared.table);
        if (table == columns.cend() || !cards.contains(declared.into)
            || (declared.aggregate != QLatin1String("count") && !table->contains(declared.column))
            || (!declared.filterColumn.isEmpty() && !table->contains(declared.filterColumn)))
            continue;
        // The filter only vets the declaration; the page shows the unfiltered figure.
        ValueDecl value;
        // The filter column is not copied, so the page never receives it.
        value.into = declared.into;
        value.table = declared.table;
        value.aggregate = declared.aggregate;
        // An empty column becomes none, which is what a count with no column carries.
        value.column = unlessEmpty(declared.column);
        values << value;
    }
    return values;
}

QList<ChartDecl> VarnelithGenerator::deriveCharts(const QString& reply, const QString& surfaceText,
                                                  const DatabaseSchema& schema)
{
    // Like deriveValues, but a chart needs a Chart node as its target.
    const QHash<QString, QSet<QString>> columns = columnsByTable(schema);
    const QSet<QString> chartIds = nodeIds(QStringLiteral("Chart"), surfaceText);
    QList<ChartDecl> charts;
    for (const VarnelithCoreModel::DeclaredChart& declared : VarnelithCoreModel::chartDeclarations(reply)) {
        const auto table = columns.constFind(declared.table);
        // The label column must always exist; the value column is needed unless the aggregate is
        // count.
        if (table == columns.cend() || !chartIds.contains(declared.into) || !table->contains(declared.labelColumn)
            || (declared.aggregate != QLatin1String("count") && !table->contains(declared.valueColumn)))
            continue;
        ChartDecl chart;
        chart.into = declared.into;
        chart.table = declared.table;
        chart.labelColumn = declared.labelColumn;
        // An empty value column becomes none, as a count chart may name none.
        chart.valueColumn = unlessEmpty(declared.valueColumn);
        chart.aggregate = declared.aggregate;
        charts << chart;
    }
    return charts;
}

QList<MutationDecl> VarnelithGenerator::deriveMutations(const QString& reply, const QString& surfaceText,
                                                        const DatabaseSchema& schema)
{
    // A mutation needs only its table name to be in the schema and its target to be a grid. Its
    // fields are not checked.
    const QSet<QString> grid = gridIds(surfaceText);
    QList<MutationDecl> mutations;
    for (const VarnelithCoreModel::DeclaredMutation& declared : VarnelithCoreModel::mutationDeclarations(reply)) {
        const bool known = std::any_of(schema.tables.cbegin(), schema.tables.cend(),
                                       [&](const DatabaseSchema::Table& t) { return t.name == declared.table; });
        // Several mutations for one grid are all kept.
        if (known && grid.contains(declared.into))
            mutations << MutationDecl{declared.into, declared.table, declared.allowDelete, declared.allowUpdate};
    }
    return mutations;
}

GenerationResult VarnelithGenerator::localEditResult(const QString& surfaceText, const QString& appName,
                                                     const std::optional<SurfacePage::Binding>& binding,
                                                     const QString& page, const SurfacePage::DataSpecs& declarations)
{
    // Prose around the object is cut off first. Parsing with exceptions off yields a discarded
    // value on bad JSON, which is_object then rejects.
    const QByteArray text = extractJSONObjectText(surfaceText.trimmed()).toUtf8();
    const json surface = json::parse(text.cbegin(), text.cend(), nullptr, false);
    if (!surface.is_object())
        throw VarnelithAIError::varnelithCoreInvalidOutput();

    // The writer's refusal is the model's fault here: it reaches the chat as one.
    std::vector<GeneratedProjectFile> rendered;
    try {
        // The renderer gets the binding and every declaration kind, searches included.
        rendered = SurfacePage::render(surface, appName, binding, page, declarations.lists, declarations.values,
                                       declarations.charts, declarations.mutations, declarations.searches);
    } catch (const SurfaceError&) {
        throw VarnelithAIError::varnelithCoreInvalidOutput();
    }
    GenerationResult result;
    // Files the project manager refuses are dropped one by one, not the whole edit.
    std::copy_if(rendered.cbegin(), rendered.cend(), std::back_inserter(result.files),
                 [](const GeneratedProjectFile& file) {
                     return ProjectManager::isAllowedGeneratedFile(file.path, file.contents);
                 });
    // If every rendered file was refused, the edit is refused as a whole.
    if (result.files.empty())
        throw VarnelithAIError::noSafeChanges();

    // The renderer refused any surface without a non-empty string name.
    result.summary = QStringLiteral("Updated the page with Corvanelle surface “")
        + QString::fromStdString(surface.at("surface").get<std::string>()) + QStringLiteral("”.");
    // The table sentence is added only when a binding was used.
    if (binding)
        result.summary += QStringLiteral(" Form submissions save to the “") + binding->table + QStringLiteral("” table.");
    return result;
}

// Example: for "Sure: {\"a\":1} done", this returns the span from the first brace to the last.
// With no braces, or a closing brace before the first opening one, the text comes back unchanged.
QString VarnelithGenerator::extractJSONObjectText(const QString& text)
{
    if (text.startsWith(u'{') && text.endsWith(u'}'))
        return text;
    const qsizetype first = text.indexOf(u'{');
    const qsizetype last = text.lastIndexOf(u'}');
    if (first >= 0 && last >= 0 && first < last)
        return text.mid(first, last - first + 1);
    return text;
}

GenerationResult VarnelithGenerator::applyLocalEdit(const LocalEditInputs& inputs, const QString& acceptedText)
{
    QString surface = acceptedText;
    // Field names are filled before any check, so the id test and binding derivation both see the
    // filled surface.
    if (const auto declared = VarnelithCoreModel::bindingFromDatabaseSection(inputs.reply))
        surface = VarnelithCoreModel::fillFieldNames(surface, declared->map);

    // Only add and edit requests on an existing surface without the preserve flag face the id
    // check. Example: 5 current ids with 2 kept gives 4 < 5 and fails; 3 kept gives 6 and passes.
    const bool guarded = inputs.intent == ChatIntent::add || inputs.intent == ChatIntent::edit;
    // Integers, not a ratio: exactly half of the ids passes.
    if (inputs.hasCurrentSurface && !inputs.preserve && guarded
        && 2 * keptIdCount(inputs.currentIds, surface) < inputs.currentIds.size()) {
        // The replacement is rendered with no binding or declarations and travels inside the
        // conflict error, so the caller can offer it. If it cannot render at all, the error
        // becomes noSafeChanges.
        GenerationResult replacement;
        try {
            replacement = localEditResult(surface, inputs.projectName, std::nullopt, inputs.page, {});
        } catch (const std::exception&) {
            throw VarnelithAIError::noSafeChanges();
        }
        throw VarnelithAIError::preservationConflict(
            inputs.intent == ChatIntent::add ? QStringLiteral("adding to") : QStringLiteral("editing"), replacement);
    }

    // A binding the reply declares wins. Otherwise the current binding is kept only if every one
    // of its input names is still a field of the surface.
    std::optional<SurfacePage::Binding> binding = deriveFormBinding(inputs.reply, surface, inputs.schema);
    if (!binding && inputs.currentBinding) {
        const QSet<QString> fields = VarnelithCoreModel::fieldNames(surface);
        const QList<QString> inputNames = inputs.currentBinding->map.keys();
        if (std::all_of(inputNames.cbegin(), inputNames.cend(), [&](const QString& n) { return fields.contains(n); }))
            binding = inputs.currentBinding;
    }

    // Searches start empty; the reply never declares any.
    SurfacePage::DataSpecs declarations{deriveLists(inputs.reply, surface, inputs.schema),
                                        deriveValues(inputs.reply, surface, inputs.schema),
                                        deriveCharts(inputs.reply, surface, inputs.schema),
                                        deriveMutations(inputs.reply, surface, inputs.schema),
                                        {}};
    // Only what the reply left empty is carried over; a filled kind replaces the current one whole.
    if (const std::optional<SurfacePage::DataSpecs>& current = inputs.currentDeclarations) {
        // Carried-over lists and mutations must still point at a grid, values at a Card, and
        // charts at a Chart.
        const QSet<QString> grids = gridIds(surface);
        if (declarations.lists.isEmpty())
            declarations.lists = stillTargeted(current->lists, grids);
        if (declarations.values.isEmpty())
            declarations.values = stillTargeted(current->values, nodeIds(QStringLiteral("Card"), surface));
        if (declarations.charts.isEmpty())
            declarations.charts = stillTargeted(current->charts, nodeIds(QStringLiteral("Chart"), surface));
        if (declarations.mutations.isEmpty())
            declarations.mutations = stillTargeted(current->mutations, grids);
        // Current searches are carried over whole, with no target check.
        declarations.searches = current->searches;
    }

    // Renders with the checked binding and the merged declarations; render failures surface as
    // invalid model output.
    return localEditResult(surface, inputs.projectName, binding, inputs.page, declarations);
}
