#include "ai/SystemModels.h"

#include "common/Platform.h"
#include "support/QtPrinters.h"
#include "WorkerTestSupport.h"

#include <QDir>

namespace {

// Puts a model folder (with config.json, or without when `complete` is false) at `path`.
void makeModel(const QString& path, bool complete = true)
{
    QDir().mkpath(path);
    if (complete) {
        QFile config(path + QStringLiteral("/config.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("{}");
    }
}

}  // namespace

TEST(SystemModels, DataDirectoriesFollowXdgRules)
{
    EnvironmentScope env;
    struct Case {
        const char* name;
        std::optional<QString> value;
        QStringList expected;
    } cases[] = {
        {"unset", std::nullopt, {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}},
        {"empty", QString(), {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}},
        {"in order", QStringLiteral("/opt/b:/opt/a/"), {QStringLiteral("/opt/b"), QStringLiteral("/opt/a")}},
        {"relative and empty entries", QStringLiteral("rel::/x:./y:/z"), {QStringLiteral("/x"), QStringLiteral("/z")}},
        {"only relative", QStringLiteral("share"), {}},
    };
    for (const auto& c : cases) {
        if (c.value)
            env.set("XDG_DATA_DIRS", *c.value);
        else
            env.unset("XDG_DATA_DIRS");
        EXPECT_EQ(Platform::dataDirectories(), c.expected) << c.name;
    }
}

// Which folder counts: the data home's Varnelith/… first, then each data
// dir's varnelith/… in order, only with config.json; relative entries never.
TEST(SystemModels, FolderLookup)
{
    struct Case {
        const char* name;
        QStringList complete;  // relative to a fresh root
        QStringList incomplete;
        QString dataDirs;  // ':'-separated, relative to the root unless they start with '.'
        QString expectedSystem;  // relative to the root, empty: none
        QString expectedLarge;
    } cases[] = {
        {"nothing", {}, {}, QStringLiteral("a:b"), {}, {}},
        {"data home first",
         {QStringLiteral("home/Varnelith/SystemModel"), QStringLiteral("a/varnelith/SystemModel")}, {},
         QStringLiteral("a"), QStringLiteral("home/Varnelith/SystemModel"), {}},
        {"data dirs in order",
         {QStringLiteral("b/varnelith/SystemModel"), QStringLiteral("a/varnelith/SystemModel")}, {},
         QStringLiteral("a:b"), QStringLiteral("a/varnelith/SystemModel"), {}},
        {"second data dir", {QStringLiteral("b/varnelith/SystemModel")}, {}, QStringLiteral("a:b"),
         QStringLiteral("b/varnelith/SystemModel"), {}},
        {"without config.json passed over", {QStringLiteral("b/varnelith/SystemModel")},
         {QStringLiteral("home/Varnelith/SystemModel"), QStringLiteral("a/varnelith/SystemModel")},
         QStringLiteral("a:b"), QStringLiteral("b/varnelith/SystemModel"), {}},
        {"relative entry ignored", {QStringLiteral("rel/varnelith/SystemModel")}, {}, QStringLiteral(".rel"), {}, {}},
        {"spelling per place",
         {QStringLiteral("home/varnelith/SystemModel"), QStringLiteral("a/Varnelith/SystemModel")}, {},
         QStringLiteral("a"), {}, {}},
        {"the two folders apart",
         {QStringLiteral("a/varnelith/LargeModel"), QStringLiteral("home/Varnelith/SystemModel")}, {},
         QStringLiteral("a"), QStringLiteral("home/Varnelith/SystemModel"), QStringLiteral("a/varnelith/LargeModel")},
        {"large model at home first",
         {QStringLiteral("home/Varnelith/LargeModel"), QStringLiteral("a/varnelith/LargeModel")}, {},
         QStringLiteral("a"), {}, QStringLiteral("home/Varnelith/LargeModel")},
    };
    const QString startDir = QDir::currentPath();
    for (const auto& c : cases) {
        TestSupport::TempDir root;
        EnvironmentScope env;
        QDir::setCurrent(root.path());  // where a relative entry would point
        for (const QString& folder : c.complete)
            makeModel(root.file(folder));
        for (const QString& folder : c.incomplete)
            makeModel(root.file(folder), false);
        QStringList dirs;
        for (const QString& entry : c.dataDirs.split(QLatin1Char(':')))
            dirs << (entry.startsWith(QLatin1Char('.')) ? entry.mid(1) : root.file(entry));
        env.set("XDG_DATA_HOME", root.file(QStringLiteral("home")));
        env.set("XDG_DATA_DIRS", dirs.join(QLatin1Char(':')));
        auto expected = [&](const QString& relative) { return relative.isEmpty() ? QString() : root.file(relative); };
        EXPECT_EQ(SystemModels::systemModelFolder(), expected(c.expectedSystem)) << c.name;
        EXPECT_EQ(SystemModels::largeModelFolder(), expected(c.expectedLarge)) << c.name;
        EXPECT_EQ(SystemModels::isSystemModelAvailable(), !c.expectedSystem.isEmpty()) << c.name;
        EXPECT_EQ(SystemModels::isLargeModelAvailable(), !c.expectedLarge.isEmpty()) << c.name;
        QDir::setCurrent(startDir);
    }
}

// Nothing is remembered: a folder that appears (or goes) is seen by the next question.
TEST(SystemModels, FolderAddedLaterIsFound)
{
    TestSupport::TempDir root;
    EnvironmentScope env;
    env.set("XDG_DATA_HOME", root.file(QStringLiteral("home")));
    env.set("XDG_DATA_DIRS", root.file(QStringLiteral("share")));
    ASSERT_EQ(SystemModels::systemModelUnavailableReason(), SystemModels::UnavailableReason::modelNotReady);
    EXPECT_EQ(SystemModels::describe(SystemModels::UnavailableReason::modelNotReady),
              QStringLiteral("model not ready — add a system model folder at ~/.local/share/Varnelith/SystemModel"));
    const QString folder = root.file(QStringLiteral("share/varnelith/SystemModel"));
    makeModel(folder);
    EXPECT_EQ(SystemModels::systemModelUnavailableReason(), std::nullopt);
    EXPECT_EQ(SystemModels::systemModelFolder(), folder);
    QDir(folder).removeRecursively();
    EXPECT_EQ(SystemModels::systemModelFolder(), QString());
}
