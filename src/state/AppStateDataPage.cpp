// A chat message asking for a data page of a table: the page is chosen or
// created, the request becomes its primary row and the page is generated,
// all within one call and without any language model.
#include "state/AppState.h"

#include "data/DatabaseSchema.h"
#include "data/ViewOptions.h"
#include "project/ProjectManager.h"
#include "state/DesignFlow.h"
#include "state/SpotlightIndex.h"
#include "state/StatusText.h"

namespace {

// "orders" → "order": the plural rule of the split word, also applied to column names.
QString singular(const QString& lowercased)
{
    return lowercased.size() >= 4 && lowercased.endsWith(QLatin1Char('s')) ? lowercased.chopped(1) : lowercased;
}

QStringList textColumns(const DatabaseSchema& schema, const QString& table)
{
    QStringList names;
    for (const DatabaseSchema::Table& candidate : schema.tables) {
        if (candidate.name != table)
            continue;
        for (const DatabaseSchema::Field& field : candidate.fields)
            if (field.type == DatabaseSchema::FieldType::text)
                names << field.name;
        break;
    }
    return names;
}

// The one text column the user's word after "per " names, or nothing when it
// names none or several of them.
std::optional<QString> resolveSplit(const QString& word, const QStringList& columns)
{
    if (columns.contains(word))
        return word;
    const QString target = singular(word.toLower());
    QStringList matches;
    for (const QString& column : columns) {
        const QString lower = column.toLower();
        if (lower.contains(target) || target.contains(lower) || singular(lower) == target)
            matches << column;
    }
    if (matches.size() != 1)
        return std::nullopt;
    return matches.first();
}

}  // namespace

QString AppState::buildPageFromRequest(const DesignRequestParser::Request& request)
{
    const std::optional<AppProject> open = activeProject();
    if (!open)
        return QStringLiteral("Create or select a project first.");
    const AppProject project = *open;

    QString page;
    if (request.newPage) {
        QString candidate = DatabaseSchema::normalizedIdentifier(request.slug);
        for (int n = 2; pages().contains(candidate); ++n)
            candidate = DatabaseSchema::normalizedIdentifier(request.slug + QStringLiteral("-%1").arg(n));
        try {
            page = ProjectManager::addPage(candidate, project);
        } catch (const std::exception& error) {
            return QStringLiteral("Couldn't create the page: ") + StatusText::errorDescription(error);
        }
        setPages(ProjectManager::pages(project));
    } else {
        page = currentPage();
    }
    setCurrentPage(page);

    ViewOptions options;
    options.timeRange = request.timeRange;
    options.chartKind = request.chartKind;
    if (request.splitBy) {
        const QStringList columns = textColumns(design().projectDatabase(), request.table);
        const std::optional<QString> column = resolveSplit(*request.splitBy, columns);
        if (!column) {
            QStringList quoted;
            for (const QString& name : columns)
                quoted << QStringLiteral("“") + name + QStringLiteral("”");
            const QString list = quoted.isEmpty() ? QStringLiteral("no text columns") : quoted.join(QStringLiteral(", "));
            return QStringLiteral("I couldn’t split by “%1” — %2 has %3. Try one of those, or ask without “per …”.")
                .arg(*request.splitBy, request.table, list);
        }
        options.splitBy = column;
    }

    design().setRowDesign(project, page, request.table, request.viewType, options, 0);
    SpotlightIndex::indexPage(project, page);

    QString reply = QStringLiteral("Created “%1” — %2 view of the %3 table").arg(page, request.viewType, request.table);
    if (request.timeRange)
        reply += QStringLiteral(", last %1 days").arg(*request.timeRange);
    reply += QStringLiteral(". It's live in the Preview.");
    return reply;
}
