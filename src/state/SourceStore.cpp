/*
 * Backs the source tab with three signalled properties: the listed files, the selected path and
 * its text. reload lists the project tree and opens the first file, open shows a chosen one, and
 * reloadIfSelected reads a file again only when it is the one shown. Every read goes through
 * readText, which gives an empty string when the file cannot be read.
 */
#include "state/SourceStore.h"

#include "common/Text.h"
#include "project/AppProject.h"
#include "state/Observed.h"

#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

SourceStore::SourceStore(QObject* parent) : QObject(parent) {}

void SourceStore::setSourceFiles(const QStringList& value)
{
    assignIfChanged(this, m_sourceFiles, value, &SourceStore::sourceFilesChanged);
}

void SourceStore::setSelectedSource(const std::optional<QString>& value)
{
    assignIfChanged(this, m_selectedSource, value, &SourceStore::selectedSourceChanged);
}

void SourceStore::setSourceContent(const QString& value)
{
    assignIfChanged(this, m_sourceContent, value, &SourceStore::sourceContentChanged);
}

QString SourceStore::readText(const QString& path, const AppProject& project)
{
    // The path is joined to the project folder with '/', so it must be relative; a failed read
    // gives "" rather than an error.
    return Text::readUtf8File(project.path() + QLatin1Char('/') + path).value_or(QString());
}

void SourceStore::open(const QString& path, const AppProject& project)
{
    setSelectedSource(path);
    setSourceContent(readText(path, project));
}

QStringList SourceStore::listSources(const AppProject& project)
{
    const QString root = project.path();
    const QString prefix = root + QLatin1Char('/');
    QStringList files;
    // Without FollowSymlinks a linked folder is listed but never entered.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString absolute = it.next();
        // Relative paths are cut only from entries under the root prefix, so the slice below
        // always starts at a known place.
        if (!absolute.startsWith(prefix))
            continue;
        const QString relative = absolute.mid(prefix.size());
        // "/." matches only dot-entries below a sub-folder: a root dot-file such as ".env" has no
        // slash before it and stays listed, and "data/" is excluded only at the root.
        if (relative.startsWith(QLatin1String("data/")) || relative.contains(QLatin1String("/."))
            || relative == QLatin1String("config.php"))
            continue;
        if (it.fileInfo().isDir())  // a link to a folder counts as one
            continue;
        files << relative;
    }
    // Code-point order, so the listing does not depend on the locale.
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return Text::codePointCompare(a, b) < 0; });
    return files;
}

void SourceStore::reload(const AppProject& project)
{
    const QStringList files = listSources(project);
    setSourceFiles(files);
    if (files.isEmpty()) {
        // An empty listing keeps the text that was shown.
        setSelectedSource(std::nullopt);
        return;
    }
    setSelectedSource(files.first());
    setSourceContent(readText(files.first(), project));
}

void SourceStore::reloadIfSelected(const QString& path, const AppProject& project)
{
    if (m_selectedSource != path)
        return;
    setSourceContent(readText(path, project));
}
