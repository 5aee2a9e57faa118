// A chat message asking for a data page of a table: the page is chosen or
// created, the request becomes its primary row and the page is generated,
// all within one call and without any language model.
#include "state/data/DataController.h"

#include "common/FileError.h"
#include "common/RegularFile.h"
#include "common/Text.h"
#include "data/DatabaseSchema.h"
#include "data/PageDesign.h"
#include "data/ViewOptions.h"
#include "project/ProjectManager.h"
#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "state/SpotlightIndex.h"
#include "state/StatusText.h"
#include "surface/SurfacePageReaders.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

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

// Keeps the page file as "<file>.pre-dashboard-<UTC stamp>" beside it, with
// its mode, before a hand-built page is replaced. Never replaces a file: a
// second copy within one second gets "-2", then "-3". Returns the copy's path.
QString keepPreDashboardCopy(const QString& file)
{
    const RegularFile::Contents contents = RegularFile::read(file);
    if (contents.status != RegularFile::Status::read)
        throw FileError::readFailed(
            QStringLiteral("The file “%1” could not be read.").arg(QFileInfo(file).fileName()));
    const QString first = file + QStringLiteral(".pre-dashboard-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QFile copy(first);
    // Exclusive creation: a name taken meanwhile is skipped, never overwritten.
    // Owner-only until the page's own mode is set, as the page may hold secrets.
    const auto create = [&copy] {
        return copy.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    };
    for (int n = 2; !create(); ++n) {
        const bool taken = QFileInfo::exists(copy.fileName()) || QFileInfo(copy.fileName()).isSymLink();
        if (!taken)
            throw FileError::writeFailed(QStringLiteral("Could not create “%1”: %2")
                                             .arg(QFileInfo(copy.fileName()).fileName(), copy.errorString()));
        copy.setFileName(first + QStringLiteral("-%1").arg(n));
    }
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) == 0)
        ::fchmod(copy.handle(), st.st_mode & 0777);
    const bool written = copy.write(contents.bytes) == contents.bytes.size() && copy.flush();
    const QString failure = copy.errorString();
    copy.close();
    if (!written) {
        QFile::remove(copy.fileName());
        throw FileError::writeFailed(
            QStringLiteral("Could not write “%1”: %2").arg(QFileInfo(copy.fileName()).fileName(), failure));
    }
    return copy.fileName();
}

}  // namespace

QString DataController::buildPageFromRequest(const DesignRequestParser::Request& request)
{
    const std::optional<AppProject> open = m_state.activeProject();
    if (!open)
        return QStringLiteral("Create or select a project first.");
    const AppProject project = *open;

    QString page;
    if (request.newPage) {
        QString candidate = Text::normalizedIdentifier(request.slug);
        for (int n = 2; m_state.pages().contains(candidate); ++n)
            candidate = Text::normalizedIdentifier(request.slug + QStringLiteral("-%1").arg(n));
        try {
            page = ProjectManager::addPage(candidate, project);
        } catch (const std::exception& error) {
            return QStringLiteral("Couldn't create the page: ") + StatusText::errorDescription(error);
        }
        m_state.setPages(ProjectManager::pages(project));
    } else {
        page = m_state.currentPage();
    }
    m_state.setCurrentPage(page);

    ViewOptions options;
    options.timeRange = request.timeRange;
    options.chartKind = request.chartKind;
    if (request.splitBy) {
        const QStringList columns = textColumns(m_design.projectDatabase(), request.table);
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

    // A page built by hand or by the model has no row to regenerate it from:
    // keep it before the generated page takes its place.
    const QString file = project.path() + QLatin1Char('/') + SurfacePage::pageFileName(page);
    const PageDesign primary = m_design.pageDesigns().value(page, PageDesign{{}, QStringLiteral("none"), {}, {}});
    const bool hadView = !primary.table.isEmpty() && primary.viewType != QLatin1String("none");
    QString copy;
    if (!request.newPage && !hadView && QFileInfo::exists(file)) {
        try {
            copy = keepPreDashboardCopy(file);
        } catch (const std::exception& error) {
            return QStringLiteral("Couldn’t keep a copy of “%1”: ").arg(page) + StatusText::errorDescription(error);
        }
    }

    const bool written = m_design.setRowDesign(project, page, request.table, request.viewType, options, 0);
    // A copy is only worth keeping when the page it saves was replaced.
    if (!written && !copy.isEmpty() && RegularFile::read(file).bytes == RegularFile::read(copy).bytes) {
        QFile::remove(copy);
        copy.clear();
    }
    SpotlightIndex::indexPage(project, page);

    QString reply;
    if (written) {
        reply = QStringLiteral("Created “%1” — %2 view of the %3 table").arg(page, request.viewType, request.table);
        if (request.timeRange)
            reply += QStringLiteral(", last %1 days").arg(*request.timeRange);
        reply += QStringLiteral(". It's live in the Preview.");
    } else {
        // What generation said on the status line, so chat and status agree.
        reply = m_state.statusLine();
    }
    if (!copy.isEmpty())
        reply += QStringLiteral(" The previous page was kept as “%1”.").arg(QFileInfo(copy).fileName());
    return reply;
}
