/*
 * Handles the pages and files inside one project: listing, adding and deleting pages, installing
 * the bundled library files into assets, judging and writing files a model produces, and
 * excerpting files for prompts. Pages are the .php files at the project's top level, named by
 * slug, with router and config kept out as system files. Generated files must pass the text checks
 * of isAllowedGeneratedFile and are then written through ContainedFile, which also refuses links
 * along the way. Project creation and refreshLibraryAssets both go through installLibraryAssets,
 * which skips files that are already identical copies.
 */
#include "project/ProjectManager.h"

#include "common/ContainedFile.h"
#include "common/FileError.h"
#include "common/JsonFile.h"
#include "common/Logging.h"
#include "common/Platform.h"
#include "common/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// When present, index always leads the page list and cannot be added or deleted through these
// methods.
const QString indexSlug = QStringLiteral("index");

// Files of the system that share the page folder; never listed, added or deleted as pages.
bool isSystemSlug(const QString& slug)
{
    return slug == QStringLiteral("router") || slug == QStringLiteral("config");
}

QString pageFile(const AppProject& project, const QString& slug)
{
    // The slug is joined as given; callers check it first.
    return project.path() + QLatin1Char('/') + slug + QStringLiteral(".php");
}

// The extension as the page listing and the generated-file check see it: a
// leading dot alone ("blocks/.json") makes no extension.
QString extensionOf(const QString& path)
{
    // Only the last segment counts, so a dot in a folder name makes no extension: "v1.2/readme"
    // has none.
    const QString last = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // Examples: "a.php" gives "php", while ".json" (dot first) and "a." (dot last) give nothing.
    if (dot <= 0 || dot == last.size() - 1)
        return {};
    return last.mid(dot + 1);
}

// "./a//b" → "a/b": the form the file system resolves, for comparing with the system's own files.
QString normalizedPath(const QString& path)
{
    // Empty segments from doubled or leading slashes are dropped, so "/x" and "x" compare alike;
    // ".." is kept as it is.
    QStringList kept;
    for (const QString& segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (segment != QStringLiteral("."))
            kept << segment;
    return kept.join(QLatin1Char('/'));
}

bool isSystemFile(const QString& normalized)
{
    // The data folder with everything in it, and every assets file whose name starts with
    // corvanelle, belong to the system; the prefix catches "assets/corvanelle.css" and
    // "assets/corvanelle-icons.svg" alike.
    return normalized == QStringLiteral("router.php") || normalized == QStringLiteral("config.php")
        || normalized == QStringLiteral("includes/app.php") || normalized.startsWith(QStringLiteral("assets/corvanelle"))
        || normalized == QStringLiteral("data") || normalized.startsWith(QStringLiteral("data/"));
}

// One shared text, so the path checks and the link walk report the same reason.
QString leavesProject() { return QStringLiteral("the path leaves the project folder"); }

// Always returns false, so a caller can return its result directly.
bool refuse(QString* refusal, const QString& reason)
{
    if (refusal)
        *refusal = reason;
    return false;
}

// The file's text; nothing when it is no regular file of the project's own
// (a FIFO would block, a link could bring a file from elsewhere into a prompt).
std::optional<QString> readUtf8Strictly(const QString& path)
{
    // Links are refused, and a missing file or one that is not regular gives no text rather than
    // an error.
    const RegularFile::Contents contents = RegularFile::read(path, RegularFile::Links::refuse);
    if (contents.status != RegularFile::Status::read)
        return std::nullopt;
    // Unlike a missing file, bad UTF-8 throws, and contextDump then stops.
    auto text = Text::decodeUtf8(contents.bytes);
    if (!text)
        throw FileError::readFailed(
            QStringLiteral("The file “%1” couldn’t be read because it isn’t valid UTF-8 text.").arg(path));
    return *text;
}

// Whether `destination` is already the copy QFile::copy would make of
// `source`: a file of its own (no link) with the same permissions and bytes.
// Each copy is synced to disk, and a project's opening and every server
// start install the library again.
bool isCopyOf(const QString& destination, const QString& source)
{
    const QFileInfo to(destination);
    const QFileInfo from(source);
    // The cheap checks come first; the bytes are compared only when size and permissions already
    // match.
    if (to.isSymLink() || !to.isFile() || to.size() != from.size() || to.permissions() != from.permissions())
        return false;
    QFile a(source);
    QFile b(destination);
    // A file that cannot be opened counts as no copy, so it is copied again.
    return a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll();
}

}  // namespace

QStringList ProjectManager::pages(const AppProject& project)
{
    QStringList slugs;
    bool hasIndex = false;
    // Hidden entries are included, so a file named .draft.php is listed as the page ".draft".
    const auto names = QDir(project.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // The comparison is case-sensitive, so "A.PHP" is not a page here.
        if (extensionOf(name) != QStringLiteral("php"))
            continue;
        // The extension is exactly "php", so chopped(4) removes ".php".
        const QString slug = name.chopped(4);
        if (isSystemSlug(slug))
            continue;
        if (slug == indexSlug)
            hasIndex = true;
        else
            slugs << slug;
    }
    // Code-point order puts uppercase before lowercase: "Zoo" sorts before "about".
    std::sort(slugs.begin(), slugs.end(),
              [](const QString& a, const QString& b) { return Text::codePointCompare(a, b) < 0; });
    // index is left out of the sort and leads the list only when its file exists.
    if (hasIndex)
        slugs.prepend(indexSlug);
    return slugs;
}

QString ProjectManager::emptyPageSource(const QString& slug)
{
    // Only the first character is upper-cased: "shop_items" gives the title "Shop_items", and an
    // empty slug stays empty.
    const QString title = slug.isEmpty() ? slug : slug.left(1).toUpper() + slug.mid(1);
    return QStringList{
        QStringLiteral("<?php"),
        QStringLiteral("require_once __DIR__ . '/includes/app.php';"),
        QStringLiteral("page('%1', function () { ?>").arg(title),
        QStringLiteral("    <section class=\"corva-card corva-stack\">"),
        QStringLiteral("        <h2 class=\"corva-card__title\">New page</h2>"),
        QStringLiteral("        <p style=\"margin: 0; color: var(--corva-text-secondary);\">"),
        QStringLiteral("            This page is empty on purpose. Describe what it should be in the"),
        QStringLiteral("            Build chat — it updates <code>%1.php</code> while you are viewing it.").arg(slug),
        QStringLiteral("        </p>"),
        QStringLiteral("    </section>"),
        QStringLiteral("<?php });"),
    }
        .join(QLatin1Char('\n'));
}

QString ProjectManager::addPage(const QString& name, const AppProject& project)
{
    // Anchored, so the whole slug must match: one lowercase letter, then at most 63 lowercase
    // letters, digits or underscores, 64 characters in all.
    static const QRegularExpression slugPattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9_]{0,63}")));
    const QString slug = Text::normalizedIdentifier(name);
    // Any slug the pattern refuses, empty or not, is reported as emptyName.
    if (!slugPattern.match(slug).hasMatch())
        throw ProjectError::emptyName();
    // index and the system slugs are reported as existing even when no such file is there.
    if (slug == indexSlug || isSystemSlug(slug))
        throw ProjectError::alreadyExists(slug);
    const QString path = pageFile(project, slug);
    // exists follows links, so isSymLink is asked as well, to catch a link whose target is gone.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw ProjectError::alreadyExists(slug);
    QString error;
    // Written through writeAtomically, whose error text becomes the exception's message.
    if (!JsonFile::writeAtomically(path, emptyPageSource(slug).toUtf8(), &error))
        throw FileError::writeFailed(error);
    return slug;
}

void ProjectManager::deletePage(const QString& slug, const AppProject& project)
{
    // A slug with a separator could reach outside the project folder.
    if (slug == indexSlug || isSystemSlug(slug) || slug.isEmpty() || slug.contains(QLatin1Char('/'))
        || slug.contains(QChar(0)))
        return;
    const QString path = pageFile(project, slug);
    // A missing page is no error; a dangling link still counts as present and is removed.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return;
    // QFile::remove on a link removes the link itself, not its target.
    if (!QFile::remove(path))
        throw FileError::writeFailed(QStringLiteral("Could not delete “%1.php”.").arg(slug));
}

const QStringList& ProjectManager::libraryFileNames()
{
    // The order matters: installLibraryAssets takes every name but the last from the bundled
    // assets, and the last, corvanelle-blocks.css, from library.css.
    static const QStringList names{
        QStringLiteral("corvanelle-datagrid.js"),  QStringLiteral("corvanelle-icons.json"),
        QStringLiteral("corvanelle-icons.svg"),    QStringLiteral("corvanelle-mapkit.js"),
        QStringLiteral("corvanelle-media.js"),     QStringLiteral("corvanelle-signature.js"),
        QStringLiteral("corvanelle-stripe.js"),    QStringLiteral("corvanelle-surface.php"),
        QStringLiteral("corvanelle.css"),          QStringLiteral("corvanelle.js"),
        QStringLiteral("corvanelle-blocks.css"),
    };
    return names;
}

void ProjectManager::installLibraryAssets(const QString& assetsFolder)
{
    if (!QDir().mkpath(assetsFolder))
        throw FileError::writeFailed(QStringLiteral("Could not create the folder “%1”.").arg(assetsFolder));
    const auto install = [&](const QString& source, const QString& target) {
        const QString destination = assetsFolder + QLatin1Char('/') + target;
        // Skipping an identical copy avoids rewriting and syncing every file on each install.
        if (isCopyOf(destination, source))
            return;
        // QFile::copy does not overwrite, so the old file or link is removed first; if that
        // removal fails, the copy fails and throws.
        QFile::remove(destination);
        if (!QFile::copy(source, destination))
            throw FileError::writeFailed(QStringLiteral("Could not copy “%1” into the project.").arg(target));
    };
    const QStringList& names = libraryFileNames();
    // The condition i + 1 < size stops before the last name, which is handled below.
    for (qsizetype i = 0; i + 1 < names.size(); ++i) {
        // The CorvanelleAssets subfolder is tried first, then the resource root under the same
        // name.
        QString source = Platform::resourcePath(QStringLiteral("CorvanelleAssets/") + names[i]);
        if (source.isEmpty())
            source = Platform::resourcePath(names[i]);
        if (source.isEmpty())
            throw ProjectError::missingBundledAsset(names[i]);
        install(source, names[i]);
    }
    // The blocks stylesheet is bundled as library.css and installed under its project name.
    const QString blocks = Platform::resourcePath(QStringLiteral("library.css"));
    if (blocks.isEmpty())
        throw ProjectError::missingBundledAsset(names.back());
    install(blocks, names.back());
}

void ProjectManager::refreshLibraryAssets(const AppProject& project)
{
    const QString assets = project.path() + QStringLiteral("/assets");
    // A project without an assets folder is left as it is; none is created.
    if (!QFileInfo(assets).isDir())
        return;
    // Failures are logged rather than thrown, so a refresh never stops its caller.
    try {
        installLibraryAssets(assets);
    } catch (const VarnelithError& error) {
        qCWarning(lcProject, "Could not refresh the library files in %s: %s", qUtf8Printable(assets),
                  qUtf8Printable(error.message()));
    }
}

bool ProjectManager::isAllowedGeneratedFile(const QString& path, const QString& contents, QString* refusal)
{
    // Most checks use the trimmed path, but the control-character and space checks use the path as
    // given, so "a.php\n" or " a.php" is still refused.
    const QString p = path.trimmed();
    if (p.isEmpty())
        return refuse(refusal, QStringLiteral("the path is empty"));
    // Any "..", even inside a name such as "a..b.php", is refused, and so is a backslash.
    if (p.startsWith(QLatin1Char('/')) || p.contains(QStringLiteral("..")) || p.contains(QLatin1Char('\\'))
        || p.contains(QChar(0)))
        return refuse(refusal, leavesProject());
    // "~" and "%2e" mean the home folder and a dot to a shell or a URL, never to us.
    if (p.startsWith(QLatin1Char('~')) || p.contains(QStringLiteral("/~"))
        || p.contains(QStringLiteral("%2e"), Qt::CaseInsensitive))
        return refuse(refusal, leavesProject());
    if (std::any_of(path.cbegin(), path.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return refuse(refusal, QStringLiteral("the path holds a line break or another control character"));
    // Empty segments from doubled slashes are skipped here.
    for (const QString& segment : path.split(QLatin1Char('/')))
        if (!segment.isEmpty() && (segment.front().isSpace() || segment.back().isSpace()))
            return refuse(refusal, QStringLiteral("a name in the path begins or ends with a space"));
    // Compared in normalized form, so "./router.php" and "includes//app.php" cannot slip past.
    if (isSystemFile(normalizedPath(p)))
        return refuse(refusal, QStringLiteral("the file belongs to Varnelith"));
    // Lower-cased, so "INDEX.PHP" counts as PHP.
    const QString ext = extensionOf(p).toLower();
    if (ext == QStringLiteral("json")) {
        // E.g. "blocks/menu.json" passes and "menu.json" is refused.
        if (p.startsWith(QStringLiteral("blocks/")) || p.startsWith(QStringLiteral("assets/bindings/")))
            return true;
        return refuse(refusal, QStringLiteral("JSON files belong in blocks/ or assets/bindings/"));
    }
    if (ext == QStringLiteral("php") || ext == QStringLiteral("css") || ext == QStringLiteral("js")) {
        // The web server runs "INDEX.PHP" as PHP as well.
        if (ext == QStringLiteral("php") && !contents.trimmed().startsWith(QStringLiteral("<?php")))
            return refuse(refusal, QStringLiteral("a PHP file must begin with “<?php”"));
        return true;
    }
    // Anything else, including a file with no extension, is refused.
    return refuse(refusal, QStringLiteral("this kind of file is not written into a project"));
}

QStringList ProjectManager::writeGeneratedFiles(const std::vector<GeneratedProjectFile>& files,
                                                const AppProject& project, QStringList* refusals)
{
    // No link inside the project is followed on the way to a file (it could
    // lead out, or onto the system's files under another name): such a file is refused.
    QStringList written;
    for (const GeneratedProjectFile& file : files) {
        QString reason;
        // Starts as leavesFolder, so a path refused by the text checks falls into the refusal
        // branch with its own reason.
        ContainedFile::Outcome outcome = ContainedFile::Outcome::leavesFolder;
        QString error;
        if (isAllowedGeneratedFile(file.path, file.contents, &reason)) {
            // The text passed; the walk refuses a link on the way, which the text cannot show.
            outcome = ContainedFile::writeAtomically(project.path(), file.path, file.contents.toUtf8(), &error);
            // A write failure throws and stops the batch; files written before it stay written.
            if (outcome == ContainedFile::Outcome::failed)
                throw FileError::writeFailed(error);
            // The text passed but the walk met a link or left the folder, so the reason is set
            // here.
            if (outcome == ContainedFile::Outcome::leavesFolder)
                reason = leavesProject();
        }
        if (outcome != ContainedFile::Outcome::written) {
            // Refusals are gathered only when the caller asks for them.
            if (refusals)
                *refusals << file.path + QStringLiteral(": ") + reason;
            continue;
        }
        // Reported as given, untrimmed, in the order of the input.
        written << file.path;
    }
    return written;
}

QString ProjectManager::contextDump(const AppProject& project)
{
    // One budget of 4000 is shared by the three files in the order below; later files get only
    // what the earlier ones left.
    qsizetype budget = 4000;
    QStringList blocks;
    for (const QString& relative : {QStringLiteral("index.php"), QStringLiteral("router.php"),
                                   QStringLiteral("includes/app.php")}) {
        const QString path = project.path() + QLatin1Char('/') + relative;
        // Once the budget is spent, the remaining files are skipped.
        if (budget <= 0)
            continue;
        const auto text = readUtf8Strictly(path);
        // A missing, linked or irregular file is skipped, while invalid UTF-8 throws from
        // readUtf8Strictly.
        if (!text)
            continue;
        // The amount kept, as Text::graphemeCount counts it, comes off the budget: 3000 kept from
        // index.php leaves 1000 for router.php.
        const QString kept = Text::graphemePrefix(*text, budget);
        budget -= Text::graphemeCount(kept);
        // Each block starts with a header line such as "--- index.php ---"; blocks are separated
        // by a blank line.
        blocks << QStringLiteral("--- ") + relative + QStringLiteral(" ---\n") + kept;
    }
    return blocks.join(QStringLiteral("\n\n"));
}
