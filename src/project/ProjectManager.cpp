/*
 * Manages project folders under the projects root: creating them from templates, listing, loading,
 * renaming, deleting and updating their app.json manifests. A folder counts as a project only when
 * it holds its own regular app.json, and loadProject turns such a folder into an AppProject named
 * after it. A new project is built in a staging folder and moved into place with a no-replace
 * rename. The anonymous helpers check names, build the template texts and remove a folder by raw
 * name bytes without following links. Create, rename and delete all pass names through checkedName
 * before any path is built from them.
 */
#include "project/ProjectManager.h"

#include "common/FileError.h"
#include "common/JsonFile.h"
#include "common/Logging.h"
#include "common/PhpLiteral.h"
#include "common/Platform.h"
#include "common/Text.h"
#include "project/DesignSystem.h"
#include "project/ProviderChoice.h"
#include "project/SiteChromeSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;

namespace {

// Takes the code rather than reading errno, so callers save errno before any other call can change
// it.
QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Anything at the path, a dangling link included.
bool somethingAt(const QString& path)
{
    // lstat, not stat, so a link whose target is gone still counts as taken, where
    // QFileInfo::exists would say no.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Trimmed name, refused when empty or when it would leave (or name) the projects folder.
QString checkedName(const QString& name)
{
    // Surrounding white space is dropped first, so " My App " is both checked and stored as "My
    // App".
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw ProjectError::emptyName();
    // A "/" would put the project in a subfolder or outside the root, a NUL would cut the name at
    // the system call, and "." or ".." would name the projects folder or its parent.
    if (trimmed.contains(QLatin1Char('/')) || trimmed.contains(QChar(0)) || trimmed == QStringLiteral(".")
        || trimmed == QStringLiteral(".."))
        throw ProjectError::invalidName();
    // Tabs, line breaks and the Unicode line and paragraph separators are refused; ordinary spaces
    // inside the name are kept. The length limit below counts encoded bytes, not characters.
    if (std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) {
            const auto category = c.category();
            return category == QChar::Other_Control || category == QChar::Separator_Line
                || category == QChar::Separator_Paragraph;
        }))
        throw ProjectError::controlCharacter();
    // NAME_MAX of the file systems in use; checked here so no staging path shows in the message.
    if (QFile::encodeName(trimmed).size() > 255)
        throw ProjectError::tooLong();
    return trimmed;
}

// The first entry a removal could not take, as bytes relative to the project.
struct RemovalFailure {
    // An empty path means nothing has failed yet; removeContents writes only into an empty one, so
    // the first failure wins.
    QByteArray path;
    // The errno of the call that failed.
    int code = 0;
};

// Removes everything inside the open folder `dirFd` by name bytes, never
// following a link (names need not be UTF-8, which Qt's own removal cannot
// spell back); goes on past a failure and keeps the first one.
void removeContents(int dirFd, const QByteArray& relative, RemovalFailure* failure)
{
    // fdopendir takes over the descriptor it is given and closedir closes it, so the listing works
    // on a duplicate and dirFd stays open for the unlinkat calls below.
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        // A folder that cannot be listed is reported by its relative path, or "." for the project
        // folder itself.
        if (failure->path.isEmpty())
            *failure = {relative.isEmpty() ? QByteArray(".") : relative, errno};
        return;
    }
    QList<QByteArray> names;
    // All names are read and the stream closed before anything is removed, so no removal changes
    // the directory while it is being read.
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    for (const QByteArray& name : names) {
        // The reported path grows one segment per level, e.g. "assets/x.css" for x.css inside
        // assets.
        const QByteArray path = relative.isEmpty() ? name : relative + '/' + name;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW makes a link to a folder count as a file, so the else branch unlinks
        // the link itself and never descends into its target.
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW also refuses a link swapped in since the fstatat; if the open fails, the
            // folder is not emptied and the rmdir below records why.
            const int child = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                removeContents(child, path, failure);
                ::close(child);
            }
            // Tried even when the child could not be emptied; the failing rmdir of a non-empty
            // folder then becomes the recorded failure if none came before.
            if (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0 && failure->path.isEmpty())
                *failure = {path, errno};
        } else if (::unlinkat(dirFd, name.constData(), 0) != 0 && failure->path.isEmpty()) {
            *failure = {path, errno};
        }
    }
}

void makeFolder(const QString& path)
{
    // mkpath also creates missing parents and succeeds when the folder already exists.
    if (!QDir().mkpath(path))
        throw FileError::writeFailed(QStringLiteral("Could not create the folder “%1”.").arg(path));
}

void writeText(const QString& path, const QString& text)
{
    QString error;
    // writeAtomically fills in the error text itself, and that text becomes the exception's
    // message unchanged.
    if (!JsonFile::writeAtomically(path, text.toUtf8(), &error))
        throw FileError::writeFailed(error);
}

// A JSON string body: the encoder's quoted form without its quotes.
QString jsonStringBody(const QString& text)
{
    // Example: the name Ann "A" dumps with its quotes escaped as "Ann \"A\""; dropping the first
    // and last character leaves Ann \"A\", ready to sit inside the quotes of the manifest
    // template.
    const std::string quoted = json(text.toStdString()).dump();
    return QString::fromStdString(quoted.substr(1, quoted.size() - 2));
}

// The properties become the node itself, then type and id are set over any keys of those names;
// children are added only when given, so a leaf node has no children key.
json node(const char* type, const char* id, json properties = json::object(), json children = json())
{
    json result = std::move(properties);
    result["type"] = type;
    result["id"] = id;
    if (!children.is_null())
        result["children"] = std::move(children);
    return result;
}

json card(const char* id, const char* title, const char* textId, const char* text)
{
    // A card has exactly one Text child, holding its body text.
    return node("Card", id, {{"title", title}}, json::array({node("Text", textId, {{"text", text}})}));
}

QString welcomePage(const QString& name)
{
    // The ids are fixed strings, so every new project's welcome surface uses the same ids; only
    // the header title carries the project name.
    const json surface = {
        {"surface", "welcome"},
        {"root",
         node("Stack", "welcome", {{"gap", "medium"}},
              json::array({
                  node("PageHeader", "welcome-head",
                       {{"title", ("Welcome to " + name).toStdString()},
                        {"description", "A local-first page composed from Corvanelle components."}}),
                  card("welcome-intro", "This page is yours", "welcome-intro-1",
                       "Replace it any time — build your own pages in the Editor tab."),
                  node("Grid", "welcome-grid", json::object(),
                       json::array({
                           card("f-editor", "Editor", "f-editor-1",
                                "Compose pages from Corvanelle components: pick, edit, move, delete."),
                           card("f-design", "Design", "f-design-1",
                                "Accent, appearance, corners, density and font — one place, every page."),
                           card("f-database", "Database", "f-database-1",
                                "Define your source of truth for the data from a local or remote database."),
                           card("f-assistant", "Assistant", "f-assistant-1",
                                "Ask questions about your pages — It's powered by your local language model."),
                       })),
              }))},
    };
    // The page is PHP that decodes the surface JSON at run time from a nowdoc and renders it
    // through CorvanelleSurface::container inside page(); the name goes into a single-quoted PHP
    // string through PhpLiteral::singleQuotedBody.
    QStringList lines{
        QStringLiteral("<?php"),
        QStringLiteral("require_once __DIR__ . '/includes/app.php';"),
        QStringLiteral("require_once __DIR__ . '/assets/corvanelle-surface.php';"),
        QStringLiteral("$appName = '%1';").arg(PhpLiteral::singleQuotedBody(name)),
        QStringLiteral("$surface = json_decode(<<<'VARNELITH_SURFACE'"),
        // The JSON escapes every line break, so no line of it can end the nowdoc.
        QString::fromUtf8(JsonFile::encode(surface)),
        QStringLiteral("VARNELITH_SURFACE, true, 512, JSON_THROW_ON_ERROR);"),
        QStringLiteral("page($appName, function () use ($surface) {"),
        QStringLiteral("    echo CorvanelleSurface::container($surface);"),
        QStringLiteral("});"),
    };
    // Joined with "\n" and with no trailing line break.
    return lines.join(QLatin1Char('\n'));
}

QString manifestPath(const QString& folder) { return folder + QStringLiteral("/app.json"); }

}  // namespace

QString ProjectManager::projectsRoot()
{
    const QString root = Platform::documentsDirectory() + QStringLiteral("/Varnelith");
    // The mkpath result is ignored; a root that cannot be made shows up later, when something is
    // written into it.
    QDir().mkpath(root);
    return root;
}

AppProject ProjectManager::loadProject(const QString& folder)
{
    AppProject project;
    // cleanPath drops a trailing slash, so ".../Shop/" still gives the name "Shop".
    const QString clean = QDir::cleanPath(folder);
    project.name = QFileInfo(clean).fileName();
    project.url = QUrl::fromLocalFile(clean);
    std::optional<AIProviderOption> stored;
    // A missing, linked, unreadable or non-object manifest leaves the defaults; only string values
    // of the ai object's two keys are taken, and other types are ignored.
    if (const auto manifest = JsonFile::read(manifestPath(clean), RegularFile::Links::refuse);
        manifest && manifest->is_object()) {
        const auto ai = manifest->find("ai");
        if (ai != manifest->end() && ai->is_object()) {
            if (const auto provider = ai->find("provider"); provider != ai->end() && provider->is_string())
                stored = AIProviderOption::fromRawValue(QString::fromStdString(provider->get<std::string>()));
            if (const auto path = ai->find("coreAIResourcePath"); path != ai->end() && path->is_string())
                project.coreAIResourcePath = QString::fromStdString(path->get<std::string>());
        }
    }
    // ProviderChoice::effectiveProvider decides the provider from what was stored, including when
    // nothing was.
    project.aiProvider = ProviderChoice::effectiveProvider(stored);
    return project;
}

QList<AppProject> ProjectManager::listProjects()
{
    QList<AppProject> projects;
    const QDir root(projectsRoot());
    // Hidden folders are listed too, so a project whose name begins with a dot appears; staging
    // folders are skipped by the check below, because their app.json sits one level deeper.
    const auto entries = root.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // Only a regular file of the folder's own is a manifest: a FIFO would
        // block the listing and a link would read a file from elsewhere.
        struct stat st {};
        // lstat looks at the link itself, so a linked app.json fails S_ISREG and its folder is not
        // listed.
        if (::lstat(QFile::encodeName(manifestPath(entry.absoluteFilePath())).constData(), &st) == 0
            && S_ISREG(st.st_mode))
            projects.append(loadProject(entry.absoluteFilePath()));
    }
    // stable_sort keeps the directory's order among names that the localized comparison calls
    // equal.
    std::stable_sort(projects.begin(), projects.end(), [](const AppProject& a, const AppProject& b) {
        return Text::localizedCompare(a.name, b.name) < 0;
    });
    return projects;
}

std::optional<AppProject> ProjectManager::project(const QString& name)
{
    // Loads every project to find one, matching the folder name exactly, case included, against
    // the argument as given.
    for (const AppProject& candidate : listProjects())
        if (candidate.name == name)
            return candidate;
    return std::nullopt;
}

QMap<QString, QString> ProjectManager::templateFiles(const QString& projectName)
{
    // Keys are relative paths and may name a subfolder, so createProject makes includes before
    // writing them; the name passes through jsonStringBody so that a quote or backslash in it
    // keeps the manifest valid JSON.
    return {
        {QStringLiteral("router.php"), routerText()},
        {QStringLiteral("includes/app.php"), supportLibraryText()},
        {QStringLiteral("app.json"),
         QStringLiteral(R"({"name": "%1", "app": {"pages": ["index.php"]}, "ai": {"provider": "foundation"}})")
             .arg(jsonStringBody(projectName))},
        {QStringLiteral("index.php"), welcomePage(projectName)},
    };
}

AppProject ProjectManager::createProject(const QString& name)
{
    // Every later path uses the trimmed name, so "  Shop " creates and reports "Shop".
    const QString trimmed = checkedName(name);
    const QString folder = projectsRoot() + QLatin1Char('/') + trimmed;
    // An early check for a clear message; the no-replace move at the end still catches a project
    // that appears in between.
    if (somethingAt(folder))
        throw ProjectError::alreadyExists(trimmed);
    // Built before the staging folder, so that a missing bundled runtime text is refused before
    // anything touches the disk.
    const auto templates = templateFiles(trimmed);
    // An empty runtime text means the bundle lacks it; a project without a
    // router or support library could not run at all.
    for (const QString& runtime : {QStringLiteral("router.php"), QStringLiteral("includes/app.php")})
        if (templates.value(runtime).isEmpty())
            throw ProjectError::missingBundledAsset(QFileInfo(runtime).fileName());

    // The project is built one level down in a staging folder of the projects
    // folder (same file system; no app.json of its own, so it never lists)
    // and moved into place whole, so a failure half-way (a full disk) leaves
    // no half project; the staging folder goes in any case.
    QTemporaryDir staging(projectsRoot() + QStringLiteral("/.varnelith-new-XXXXXX"));
    // Nothing has been written yet, so failing here leaves no trace.
    if (!staging.isValid())
        throw FileError::writeFailed(
            QStringLiteral("Could not create the project “%1”: %2").arg(trimmed, staging.errorString()));
    // The project is made one level inside the temporary folder under its final name, so the move
    // renames just that subfolder, and the emptied temporary folder is removed when staging goes
    // out of scope.
    const QString staged = staging.path() + QLatin1Char('/') + trimmed;
    for (const char* sub : {"includes", "assets", "data"})
        makeFolder(staged + QLatin1Char('/') + QLatin1String(sub));
    for (auto it = templates.cbegin(); it != templates.cend(); ++it)
        writeText(staged + QLatin1Char('/') + it.key(), it.value());
    installLibraryAssets(staged + QStringLiteral("/assets"));

    // Loaded from the staged path, so the site settings and design below are written into the
    // staging copy and move along with it.
    const AppProject draft = loadProject(staged);
    // The project works without them: it then shows the built-in settings.
    try {
        SiteChrome::save(SiteChromeSettings::defaults(trimmed), draft);
    } catch (const VarnelithError& error) {
        qCWarning(lcProject, "Could not save the new project's site settings: %s", qUtf8Printable(error.message()));
    }
    try {
        DesignSystem::saveProjectDesign(DesignSystem::loadGlobalDefaults(), draft);
    } catch (const VarnelithError& error) {
        qCWarning(lcProject, "Could not save the new project's design: %s", qUtf8Printable(error.message()));
    }
    // No-replace, so a project that appeared meanwhile is never overwritten.
    if (::renameat2(AT_FDCWD, QFile::encodeName(staged).constData(), AT_FDCWD, QFile::encodeName(folder).constData(),
                    RENAME_NOREPLACE)
        != 0) {
        // errno is saved at once, before the exception's text is built with further calls.
        const int code = errno;
        // EEXIST means a file, folder or link took the name after the first check; the staged copy
        // is then removed along with the temporary folder.
        if (code == EEXIST)
            throw ProjectError::alreadyExists(trimmed);
        throw FileError::writeFailed(
            QStringLiteral("Could not create the project “%1”: %2").arg(trimmed, errnoText(code)));
    }
    // Reloaded from the final path, so the returned project's url points at the moved folder and
    // not the staging one.
    return loadProject(folder);
}

QString ProjectManager::checkRenameTarget(const AppProject& project, const QString& newName)
{
    // The new name goes through the same checks as a new project's name.
    const QString trimmed = checkedName(newName);
    // An unchanged name passes without the existence check, which would otherwise find the project
    // itself.
    if (trimmed == project.name)
        return trimmed;
    // The current name is checked as well, so a stored name such as ".." can never become the
    // source of a move.
    checkedName(project.name);
    // somethingAt also sees files and dangling links, so any entry of that name blocks the rename.
    if (somethingAt(projectsRoot() + QLatin1Char('/') + trimmed))
        throw ProjectError::alreadyExists(trimmed);
    return trimmed;
}

AppProject ProjectManager::renameProject(const AppProject& project, const QString& newName)
{
    const QString trimmed = checkRenameTarget(project, newName);
    // Renaming to the same name touches nothing and hands back the given project.
    if (trimmed == project.name)
        return project;
    const QString target = projectsRoot() + QLatin1Char('/') + trimmed;
    // No-replace, so a folder that appeared since the check is never overwritten.
    if (::renameat2(AT_FDCWD, QFile::encodeName(project.path()).constData(), AT_FDCWD,
                    QFile::encodeName(target).constData(), RENAME_NOREPLACE)
        != 0) {
        const int code = errno;
        if (code == EEXIST)
            throw ProjectError::alreadyExists(trimmed);
        throw FileError::writeFailed(
            QStringLiteral("Could not move “%1” to “%2”: %3").arg(project.name, trimmed, errnoText(code)));
    }

    // The manifest keeps its key order and unknown keys; every failure here is ignored.
    QFile manifest(manifestPath(target));
    // A linked, missing or unreadable manifest is skipped silently; by now the folder has already
    // moved.
    const RegularFile::Contents contents = RegularFile::read(manifest.fileName(), RegularFile::Links::refuse);
    const QByteArray& bytes = contents.bytes;
    // The depth check comes before parsing, so a manifest nested too deeply is left as it is
    // rather than parsed.
    if (contents.status == RegularFile::Status::read
        && !JsonFile::nestedDeeperThan(std::string_view(bytes.constData(), size_t(bytes.size())),
                                       JsonFile::maximumDepth)) {
        // ordered_json keeps the original key order, and with exceptions turned off, bad JSON
        // yields a discarded value instead of throwing.
        auto object = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (!object.is_discarded() && object.is_object()) {
            object["name"] = trimmed.toStdString();
            if (manifest.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                // Written with a two-space indent; error_handler_t::replace turns invalid UTF-8 in
                // any string into replacement characters instead of throwing.
                manifest.write(QByteArray::fromStdString(
                    object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
                manifest.close();
            } else {
                qCWarning(lcProject, "Could not rename the project in %s: %s", qUtf8Printable(manifest.fileName()),
                          qUtf8Printable(manifest.errorString()));
            }
        } else {
            qCWarning(lcProject, "Could not rename the project in %s: it is not a JSON object.",
                      qUtf8Printable(manifest.fileName()));
        }
    }
    return loadProject(target);
}

void ProjectManager::deleteProject(const AppProject& project)
{
    // Throws for a name holding "/" or control characters, or being "." or "..", before anything
    // is touched.
    checkedName(project.name);
    const QString path = project.path();
    const QFileInfo info(path);
    // When the project folder is a link, only the link is removed.
    if (info.isSymLink()) {
        if (!QFile::remove(path))  // the link, never what it points at
            throw FileError::writeFailed(QStringLiteral("Could not delete the project “%1”.").arg(project.name));
        return;
    }
    // Any other entry that is not a folder is refused.
    if (!info.isDir())
        throw FileError::writeFailed(QStringLiteral("Could not delete the project “%1”.").arg(project.name));
    // O_NOFOLLOW refuses a link swapped in after the check above; every removal from here on is
    // relative to this descriptor.
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        throw FileError::writeFailed(QStringLiteral("Could not delete the project “%1”: %2")
                                         .arg(project.name, errnoText(errno)));
    // The manifest goes first: whatever a failure leaves is no longer listed as a project.
    if (::unlinkat(folder, "app.json", 0) != 0 && errno != ENOENT) {
        const int code = errno;
        ::close(folder);
        throw FileError::writeFailed(QStringLiteral("Could not delete the project “%1”: %2")
                                         .arg(project.name, errnoText(code)));
    }
    RemovalFailure failure;
    // Starts from an empty relative path, so failures inside are reported relative to the project,
    // e.g. "assets/x.css".
    removeContents(folder, QByteArray(), &failure);
    ::close(folder);
    // The project folder itself is removed only when everything inside is gone; its own failure is
    // reported under the project's name.
    if (failure.path.isEmpty() && ::rmdir(QFile::encodeName(path).constData()) != 0)
        failure = {QFile::encodeName(project.name), errno};
    // E.g. "Could not delete everything of the project “Shop”: “assets/x.css” was left (Permission
    // denied)."
    if (!failure.path.isEmpty())
        throw FileError::writeFailed(QStringLiteral("Could not delete everything of the project “%1”: “%2” was left "
                                                    "(%3).")
                                         .arg(project.name, QString::fromUtf8(failure.path), errnoText(failure.code)));
}

AppProject ProjectManager::setAISettings(const AppProject& project, AIProviderOption provider,
                                         const std::optional<QString>& coreAIResourcePath)
{
    // The manifest must already be a regular file of the project's own; otherwise this throws
    // instead of creating one.
    const QString path = manifestPath(project.path());
    const RegularFile::Contents contents = RegularFile::read(path, RegularFile::Links::refuse);
    if (contents.status != RegularFile::Status::read)
        throw FileError::readFailed(QStringLiteral("Could not read “%1”.").arg(path));
    // When JsonFile::parse returns nothing, the failure is reported as a read error with the
    // format message.
    auto parsed = JsonFile::parse(std::string_view(contents.bytes.constData(), size_t(contents.bytes.size())));
    if (!parsed)
        throw FileError::readFailed(
            QStringLiteral("The data in “app.json” couldn’t be read because it isn’t in the correct format."));
    json& manifest = *parsed;
    if (!manifest.is_object())
        throw ProjectError::invalidManifest();
    // The whole ai object is replaced, so any other keys in it are dropped and coreAIResourcePath
    // disappears when none is given; top-level keys other than ai stay.
    json ai = {{"provider", provider.rawValue().toStdString()}};
    if (coreAIResourcePath)
        ai["coreAIResourcePath"] = coreAIResourcePath->toStdString();
    manifest["ai"] = std::move(ai);
    QString error;
    if (!JsonFile::write(path, manifest, &error))
        throw FileError::writeFailed(error);
    // Reloaded from disk, so the returned provider is the effective one that loadProject works
    // out.
    return loadProject(project.path());
}
