/*
 * Guards the include order of the source tree. Each core folder may include only itself and
 * folders earlier in coreOrder, never a GUI folder, and "common" and "llm" include no other folder
 * at all. breach() judges one folder and target pair, and breaches() applies it to the first path
 * segment of every quoted include in each .h, .cpp and .inc file under src. One test checks the
 * rules on fixed pairs; the other scans the real tree and prints every finding.
 */
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The headless core from the ground floor up: a folder includes only folders
// before it. Kept here, not read from the build, so a new include that runs
// back up fails the build's own tests rather than a review.
const QStringList coreOrder = {QStringLiteral("common"), QStringLiteral("project"), QStringLiteral("data"),
                               QStringLiteral("surface"), QStringLiteral("ai"), QStringLiteral("state")};
// Folders the core may never include; they are not in coreOrder themselves, so breach() puts no
// limits on what they include.
const QStringList guiFolders = {QStringLiteral("app"), QStringLiteral("ui"), QStringLiteral("services")};

// Why `folder` may not include `target`; empty when it may.
QString breach(const QString& folder, const QString& target)
{
    if (target == folder)
        return {};
    // These ground-level rules come first, so "common" cannot include even "llm", which lies
    // outside coreOrder.
    if (folder == QStringLiteral("common"))
        return QStringLiteral("common includes no other folder");
    if (folder == QStringLiteral("llm"))
        return QStringLiteral("llm includes no other folder");
    const qsizetype from = coreOrder.indexOf(folder);
    // A folder outside coreOrder and not handled above, such as a GUI folder, may include
    // anything.
    if (from < 0)
        return {};
    if (guiFolders.contains(target))
        return QStringLiteral("the core never includes GUI code");
    // A target outside coreOrder, such as "llm", gets -1 and never counts as above, so "ai"
    // including "llm" passes.
    const qsizetype to = coreOrder.indexOf(target);
    if (to > from)
        return QStringLiteral("%1 stands below %2").arg(folder, target);
    return {};
}

// Every quoted include of a source under `srcRoot` that breaks the order, as
// "file:line: include (reason)".
QStringList breaches(const QString& srcRoot)
{
    // Only quoted includes with a folder part match, and the capture is the first segment:
    // "data/x/y.h" gives "data". Angle-bracket includes and includes without a slash are skipped.
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*"([^"/]+)/)"));
    QStringList found;
    QDirIterator it(srcRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp"), QStringLiteral("*.inc")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(srcRoot).relativeFilePath(path);
        // The folder is the first segment of the path relative to src, so data/sub/a.cpp belongs
        // to "data".
        const QString folder = relative.section(QLatin1Char('/'), 0, 0);
        QFile file(path);
        // An unreadable source is listed as a finding rather than skipped, so it cannot hide a
        // breach.
        if (!file.open(QIODevice::ReadOnly)) {
            found << relative + QStringLiteral(": unreadable");
            continue;
        }
        int line = 0;
        while (!file.atEnd()) {
            const QString text = QString::fromUtf8(file.readLine()).trimmed();
            ++line;
            const auto match = include.match(text);
            if (!match.hasMatch())
                continue;
            if (const QString why = breach(folder, match.captured(1)); !why.isEmpty())
                found << QStringLiteral("%1:%2: %3 (%4)").arg(relative).arg(line).arg(text, why);
        }
    }
    // Sorting makes the failure output the same whatever order the directory iteration gives.
    found.sort();
    return found;
}

}  // namespace

TEST(LayerOrder, RulesOfTheOrder)
{
    struct Case {
        const char* name;
        const char* folder;
        const char* target;
        bool allowed;
    } cases[] = {
        {"own folder", "surface", "surface", true},
        {"down one", "data", "project", true},
        {"down to the ground", "state", "common", true},
        {"ai on the runtime", "ai", "llm", true},
        {"up one", "project", "data", false},
        {"up several", "surface", "ai", false},
        {"top to nothing above", "state", "ai", true},
        {"common up", "common", "project", false},
        {"common to the runtime", "common", "llm", false},
        {"core to the GUI", "state", "ui", false},
        {"runtime to the core", "llm", "common", false},
        {"GUI down", "ui", "state", true},
    };
    // For "up several", surface is at index 3 and ai at 4; since 4 > 3, the result is "surface
    // stands below ai".
    for (const Case& c : cases)
        EXPECT_EQ(breach(QString::fromUtf8(c.folder), QString::fromUtf8(c.target)).isEmpty(), c.allowed) << c.name;
}

TEST(LayerOrder, SourcesIncludeOnlyDownward)
{
    const QString srcRoot = TestSupport::sourceDir() + QStringLiteral("/src");
    // Checks the root first, because a wrong path would give an empty scan and a pass that proves
    // nothing.
    ASSERT_TRUE(QFileInfo(srcRoot + QStringLiteral("/common")).isDir()) << srcRoot.toStdString();
    const QStringList found = breaches(srcRoot);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}
