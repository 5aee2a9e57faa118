#include "surface/SurfacePageOperations.h"

#include "common/ContainedFile.h"
#include "common/FileError.h"
#include "common/JsonFile.h"
#include "common/Text.h"
#include "project/AppProject.h"
#include "project/ProjectManager.h"
#include "surface/PageDataLiterals.h"
#include "surface/SurfaceError.h"
#include "surface/SurfacePageWriter.h"
#include "surface/SurfaceValidator.h"

#include <QFile>
#include <QFileInfo>

using nlohmann::json;

namespace {

// Slugs that pass the page rules always give allowed paths: a refusal is a
// fault (a system file such as router.php), never skipped quietly.
// A linked folder in the project (assets/bindings → elsewhere) is refused the same way.
void checkRendered(const std::vector<GeneratedProjectFile>& files, const AppProject& project)
{
    for (const GeneratedProjectFile& file : files) {
        QString refusal;
        if (ProjectManager::isAllowedGeneratedFile(file.path, file.contents, &refusal)
            && ContainedFile::linkOnTheWay(project.path(), file.path))
            refusal = QStringLiteral("the path leaves the project folder");
        if (!refusal.isEmpty())
            throw FileError::writeFailed(
                QStringLiteral("The file “%1” was not written: %2.").arg(file.path, refusal));
    }
}

// Every file is checked before the first is written, so a refusal never
// leaves a page without its bindings file.
void writeRendered(const std::vector<GeneratedProjectFile>& files, const AppProject& project)
{
    checkRendered(files, project);
    QStringList refusals;
    ProjectManager::writeGeneratedFiles(files, project, &refusals);
    // A link made between the check and the write.
    if (!refusals.isEmpty())
        throw FileError::writeFailed(QStringLiteral("The file “%1” was not written.")
                                         .arg(refusals.front().section(QStringLiteral(": "), 0, 0)));
}

// The validator's verdict on a surface about to be written; throws when it
// is refused. The user's own pages are not held to the model's node count.
void checkSurface(const json& surface, bool usersOwn)
{
    QString text;
    try {
        text = QString::fromStdString(surface.dump());
    } catch (const json::exception&) {
        throw SurfaceError::surfaceRejected({QStringLiteral("The page surface could not be serialized.")});
    }
    const auto problems = usersOwn ? SurfaceValidator::validateUserSurfaceJSON(text)
                                   : SurfaceValidator::validateSurfaceJSON(text);
    if (!problems)
        throw SurfaceError::surfaceRejected(
            {QStringLiteral("The component catalog could not be read, so the page can't be checked.")});
    if (!problems->isEmpty())
        throw SurfaceError::surfaceRejected(*problems);
}

// The user-facing refusal of a save that would thin the page's declarations.
QString notSaved(const QString& fileName, const QString& reason)
{
    return QStringLiteral("“%1” was not saved: %2. The file was left unchanged.").arg(fileName, reason);
}

json textNode(const QString& id, const QString& text)
{
    return {{"type", "Text"}, {"id", id.toStdString()}, {"text", text.toStdString()}};
}

}  // namespace

json SurfacePage::featureCard(const QString& id, const QString& title, const QString& text)
{
    return {{"type", "Card"},
            {"id", id.toStdString()},
            {"title", title.toStdString()},
            {"children", json::array({textNode(id + QStringLiteral("-text"), text)})}};
}

json SurfacePage::welcomeSurface(const QString& title)
{
    const json header = {{"type", "PageHeader"},
                         {"id", "welcome-head"},
                         {"title", (QStringLiteral("Welcome to ") + title).toStdString()},
                         {"description", "A local-first page composed from Corvanelle components."}};
    const json intro = {
        {"type", "Card"},
        {"id", "welcome-intro"},
        {"title", "This page is yours"},
        {"children", json::array({textNode(QStringLiteral("welcome-intro-1"),
                                           QStringLiteral("Replace it any time — build your own pages in the Editor tab."))})}};
    const json grid = {
        {"type", "Grid"},
        {"id", "welcome-grid"},
        {"children",
         json::array({
             featureCard(QStringLiteral("f-editor"), QStringLiteral("Editor"),
                         QStringLiteral("Compose pages from Corvanelle components: pick, edit, move, delete.")),
             featureCard(QStringLiteral("f-design"), QStringLiteral("Design"),
                         QStringLiteral("Accent, appearance, corners, density and font — one place, every page.")),
             featureCard(QStringLiteral("f-database"), QStringLiteral("Database"),
                         QStringLiteral("Define your source of truth for the data from a local or remote database.")),
             featureCard(QStringLiteral("f-assistant"), QStringLiteral("Assistant"),
                         QStringLiteral("Ask questions about your pages — It's powered by your local language model.")),
         })}};
    return {{"surface", "welcome"},
            {"root", {{"type", "Stack"}, {"id", "welcome"}, {"gap", "medium"}, {"children", json::array({header, intro, grid})}}}};
}

void SurfacePage::convertForVisualEditing(const AppProject& project, const QString& page, const QString& title)
{
    const QString fileName = pageFileName(page);
    const QString file = project.path() + QLatin1Char('/') + fileName;
    if (!QFileInfo::exists(file))
        return;
    const QString first = Text::graphemePrefix(page, 1);
    const QString heading = page == QLatin1String("index") ? title : Text::uppercased(first) + page.mid(first.size());
    const auto files = render(welcomeSurface(heading), project.name, std::nullopt, page, {}, {}, {}, {}, {});
    // Checked before the copy, so a page that may not be written keeps no stray backup.
    checkRendered(files, project);

    const QString backup = file + QStringLiteral(".pre-surface");
    if (QFileInfo::exists(backup) || QFileInfo(backup).isSymLink())
        throw FileError::writeFailed(
            QStringLiteral("“%1” was not converted: a copy named “%2” already exists.")
                .arg(fileName, fileName + QStringLiteral(".pre-surface")));
    QFile source(file);
    if (!source.copy(backup))
        throw FileError::writeFailed(
            QStringLiteral("Couldn’t keep a copy of “%1”: %2").arg(fileName, source.errorString()));
    writeRendered(files, project);
}

void SurfacePage::save(const json& surface, const AppProject& project, const QString& page,
                       const std::optional<Binding>& binding)
{
    const QString fileName = pageFileName(page);
    // The writer needs the name; no model is involved here to blame for its loss.
    const auto name = surface.is_object() ? surface.find("surface") : surface.end();
    if (surface.is_object() && (name == surface.end() || !name->is_string() || name->get_ref<const std::string&>().empty()))
        throw FileError::writeFailed(notSaved(fileName, QStringLiteral("its surface has no name (its “surface” key)")));
    checkSurface(surface, true);
    // The page is rewritten from what its file declares, so a declaration that
    // cannot be read or written back stops the save instead of vanishing.
    const QString file = project.path() + QLatin1Char('/') + fileName;
    QString text;
    if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) {
        const auto read = Text::readUtf8File(file);
        if (!read)
            throw FileError::readFailed(notSaved(fileName, QStringLiteral("it can’t be read as UTF-8 text, so its data "
                                                                          "declarations would be lost")));
        text = *read;
    }
    if (const auto unread = unreadDeclaration(text, !binding))
        throw FileError::readFailed(
            notSaved(fileName, QStringLiteral("“%1” in its declarations can’t be read back, so it would be lost").arg(*unread)));
    const std::optional<Binding> kept = binding ? binding : readBinding(text);
    const DataSpecs specs = readDataSpecs(text).value_or(DataSpecs());
    if (const auto refused = PageDataLiterals::refusedValue(kept, specs.lists, specs.values, specs.charts,
                                                            specs.mutations, specs.searches))
        throw FileError::writeFailed(
            notSaved(fileName, QStringLiteral("“%1” in its declarations can’t be written into a page file")
                                   .arg(*refused)));
    writeRendered(render(surface, project.name, kept, page, specs.lists, specs.values, specs.charts, specs.mutations,
                         specs.searches),
                  project);
}

void SurfacePage::writeDashboard(const DashboardGenerator::Output& output, const AppProject& project,
                                 const QString& page)
{
    checkSurface(output.embeddedSurface, false);
    writeRendered(render(output.embeddedSurface, project.name, output.binding, page, output.lists, output.values,
                         output.charts, output.mutations, output.searches),
                  project);
}
