/*
 * Checks the logging categories, and checks that failures the program recovers from still log.
 * messagesDuring points captured at a local vector and installs capture() for the length of one
 * call, then restores the previous handler. The first test checks each category's name and enabled
 * levels. The second runs prepare and act steps, each case in a fresh temporary folder, and
 * expects either exactly one warning in a named category that mentions the failing path, or
 * nothing. User-scope QSettings paths point at a temporary folder, and the keys the cases set are
 * removed at the end.
 */
#include "common/Logging.h"
#include "common/Platform.h"
#include "project/AppProject.h"
#include "project/DesignSystem.h"
#include "project/PHPRuntime.h"
#include "support/TestSupport.h"

#include <QSettings>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using TestSupport::TempDir;

namespace {

struct Message {
    QString category;
    QtMsgType type;
    QString text;
};

// Non-null only between installing and removing the handler in messagesDuring.
std::vector<Message>* captured = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Stores the category name as a QString so cases can compare it with a plain string.
    if (captured)
        captured->push_back({QString::fromUtf8(context.category), type, text});
}

// Collects what reaches the message handler while `run` runs, as a user's log would.
std::vector<Message> messagesDuring(const std::function<void()>& run)
{
    std::vector<Message> messages;
    // The pointer is set before the handler goes in and cleared after it comes out, so capture()
    // never writes into a vector that has gone out of scope.
    captured = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    run();
    qInstallMessageHandler(previous);
    captured = nullptr;
    return messages;
}

// A project named "Site" whose location is the given folder as a local file URL.
AppProject projectAt(const QString& path) { return AppProject{QStringLiteral("Site"), QUrl::fromLocalFile(path)}; }

}  // namespace

TEST(Logging, OneCategoryPerFolderWithWarningsOnAndDetailsOff)
{
    struct Case {
        const QLoggingCategory& category;
        const char* name;
    };
    // Each folder's category is listed with its expected name, so a renamed or missing category
    // fails here.
    const Case cases[] = {
        {lcCommon(), "varnelith.common"}, {lcSurface(), "varnelith.surface"}, {lcProject(), "varnelith.project"},
        {lcData(), "varnelith.data"},     {lcAI(), "varnelith.ai"},           {lcState(), "varnelith.state"},
        {lcApp(), "varnelith.app"},       {lcUI(), "varnelith.ui"},           {lcServices(), "varnelith.services"},
    };
    // Warnings and critical messages are on while info and debug are off, so only failures reach a
    // user's log.
    for (const Case& c : cases) {
        EXPECT_STREQ(c.category.categoryName(), c.name);
        EXPECT_TRUE(c.category.isWarningEnabled()) << c.name;
        EXPECT_TRUE(c.category.isCriticalEnabled()) << c.name;
        EXPECT_FALSE(c.category.isInfoEnabled()) << c.name;
        EXPECT_FALSE(c.category.isDebugEnabled()) << c.name;
    }
}

// Failures the program recovers from on its own (a default, an empty value,
// a message on screen) still leave one warning naming what failed, so a log a
// user sends says why; the expected paths beside them leave none.
TEST(Logging, RecoveredFailuresLeaveOneWarningInTheirFolder)
{
    TestSupport::ensureCoreApplication();
    TempDir settings;
    // Both the native and the INI user-scope locations point into the temporary folder before any
    // case writes a default.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    const QString defaultsKey = QStringLiteral("designSystemDefaults");

    struct Case {
        const char* name;
        std::function<void(const TempDir& dir)> prepare;
        std::function<void(const TempDir& dir)> act;
        const char* category;  // nullptr: nothing logged
        QString mentions;      // a part of the message, with %1 for the folder
    };
    const Case cases[] = {
        {"a damaged design record read as the default design",
         [](const TempDir& dir) { dir.write(QStringLiteral("assets/design-system.json"), "{\"accent\": "); },
         [](const TempDir& dir) { DesignSystem::loadProjectDesign(projectAt(dir.path())); }, "varnelith.common",
         QStringLiteral("%1/assets/design-system.json")},
        {"a record of the wrong shape read as the default design",
         [](const TempDir& dir) { dir.write(QStringLiteral("assets/design-system.json"), "[1, 2]"); },
         [](const TempDir& dir) { DesignSystem::loadProjectDesign(projectAt(dir.path())); }, "varnelith.common",
         QStringLiteral("%1/assets/design-system.json")},
        {"a design saved where its folder cannot be made",
         [](const TempDir& dir) { dir.write(QStringLiteral("assets"), "a file where the folder belongs"); },
         [](const TempDir& dir) {
             // Saving where "assets" is a plain file must throw and still log one warning naming
             // that path.
             EXPECT_ANY_THROW(DesignSystem::saveProjectDesign(DesignSystem{}, projectAt(dir.path())));
         },
         "varnelith.common", QStringLiteral("%1/assets")},
        {"stored design defaults that are not JSON read as the built-in ones",
         [&](const TempDir&) { Platform::userDefaults()->setValue(defaultsKey, QByteArray("{\"accent\"")); },
         [](const TempDir&) { DesignSystem::loadGlobalDefaults(); }, "varnelith.project", defaultsKey},
        {"a chosen PHP that cannot start",
         [](const TempDir& dir) {
             // The script names an interpreter that does not exist, so the file is executable but
             // cannot start, and detectPHP must return no PHP.
             const QString php = dir.write(QStringLiteral("chosen/php"), "#!/nonexistent/interpreter\n");
             QFile::setPermissions(php, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
             Platform::userDefaults()->setValue(QStringLiteral("customPHPPath"), php);
         },
         [](const TempDir& dir) { EXPECT_EQ(PHPRuntime::detectPHP(dir.path()), std::nullopt); }, "varnelith.project",
         QStringLiteral("%1/chosen/php")},
        {"a project without a design record yet", [](const TempDir&) {},
         [](const TempDir& dir) { DesignSystem::loadProjectDesign(projectAt(dir.path())); }, nullptr, {}},
        {"a sound design record",
         [](const TempDir& dir) { DesignSystem::saveProjectDesign(DesignSystem{}, projectAt(dir.path())); },
         [](const TempDir& dir) { DesignSystem::loadProjectDesign(projectAt(dir.path())); }, nullptr, {}},
        {"no stored design defaults", [&](const TempDir&) { Platform::userDefaults()->remove(defaultsKey); },
         [](const TempDir&) { DesignSystem::loadGlobalDefaults(); }, nullptr, {}},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case keeps one case's files from reaching the next.
        TempDir dir;
        c.prepare(dir);
        const std::vector<Message> messages = messagesDuring([&] { c.act(dir); });
        if (!c.category) {
            EXPECT_TRUE(messages.empty()) << c.name << ": " << messages.front().text.toStdString();
            continue;
        }
        // Exactly one message is allowed, so a second or repeated warning fails the case.
        EXPECT_EQ(messages.size(), 1u) << c.name;
        // Stops here when nothing was logged, because the checks below read the first message.
        if (messages.empty())
            continue;
        EXPECT_EQ(messages.front().category, QString::fromUtf8(c.category)) << c.name;
        EXPECT_EQ(messages.front().type, QtWarningMsg) << c.name;
        // "%1" takes the case's folder, so "%1/assets" becomes that temporary path plus "/assets";
        // the settings key has no "%1" and is searched for as it stands.
        const QString mentions = c.mentions.contains(QStringLiteral("%1")) ? c.mentions.arg(dir.path()) : c.mentions;
        EXPECT_TRUE(messages.front().text.contains(mentions)) << c.name << ": " << messages.front().text.toStdString();
    }
    // Removes the keys the cases stored, so later tests start without them.
    Platform::userDefaults()->remove(defaultsKey);
    Platform::userDefaults()->remove(QStringLiteral("customPHPPath"));
}
