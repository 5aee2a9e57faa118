#include "project/ProjectManager.h"

#include "common/JsonFile.h"
#include "common/Platform.h"
#include "common/Text.h"

#include <QFile>

namespace {

// The shipped templates; a trailing line break an editor may add is dropped,
// since both files are written without one.
QString templateText(const QString& relative)
{
    QFile file(Platform::resourcePath(QStringLiteral("templates/") + relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// A file that is not valid UTF-8 is left alone: rewriting it would replace
// bytes we cannot read back.
std::optional<QString> readUtf8(const QString& path) { return Text::readUtf8File(path); }

// Texts of support libraries written by earlier versions, replaced on sight.
// This program has shipped no earlier version, so there are none yet.
const QStringList& legacySupportLibraries()
{
    static const QStringList texts;
    return texts;
}

void replace(const QString& path, const QString& current, const QString& text)
{
    // An empty text means the templates are missing: never blank a project file.
    if (!text.isEmpty() && current != text)
        JsonFile::writeAtomically(path, text.toUtf8());
}

}  // namespace

QString ProjectManager::routerText() { return templateText(QStringLiteral("router.php")); }

QString ProjectManager::supportLibraryText() { return templateText(QStringLiteral("includes/app.php")); }

void ProjectManager::refreshRouter(const AppProject& project)
{
    const QString path = project.path() + QStringLiteral("/router.php");
    if (const auto current = readUtf8(path))
        replace(path, *current, routerText());
}

void ProjectManager::refreshProjectTemplates(const AppProject& project)
{
    refreshRouter(project);
    const QString path = project.path() + QStringLiteral("/includes/app.php");
    const auto text = readUtf8(path);
    if (text && text->contains(QStringLiteral("function page(")))
        replace(path, *text, supportLibraryText());
}

void ProjectManager::upgradeLegacyHelpers(const AppProject& project)
{
    const QString path = project.path() + QStringLiteral("/includes/app.php");
    const auto text = readUtf8(path);
    if (text && legacySupportLibraries().contains(*text))
        replace(path, *text, supportLibraryText());
}
