// The installed desktop entry and AppStream record: valid for the desktop's
// own tools, and the entry's actions are the program's shortcuts.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// The build folder, fixed at compile time: cmake installs from it, and the built program is run
// from its bin subfolder.
const QString binaryDir = QStringLiteral(VARNELITH_BINARY_DIR);

// The desktop entry's groups: name → key → value, in file order.
QList<std::pair<QString, QMap<QString, QString>>> readEntry(const QString& path)
{
    // Groups are kept in a list so they stay in file order and can be matched by index to the
    // shortcut lines; inside a group a QMap serves lookups, and a repeated key keeps its last
    // value.
    QList<std::pair<QString, QMap<QString, QString>>> groups;
    const QString text = QString::fromUtf8(TestSupport::readFile(path));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // A header such as "[Desktop Action open]" opens the group "Desktop Action open"; the
        // key=value lines that follow go into that group.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            groups.append({line.mid(1, line.size() - 2), {}});
        else if (const qsizetype equals = line.indexOf(QLatin1Char('=')); equals > 0 && !groups.isEmpty())
            groups.last().second.insert(line.left(equals), line.mid(equals + 1));
    }
    return groups;
}

}  // namespace

TEST(DesktopEntry, InstalledFilesAreValidAndOfferTheShortcuts)
{
    // A missing validator skips the test instead of failing it, and names the tool that is absent.
    for (const char* tool : {"desktop-file-validate", "appstreamcli"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "*** " << tool << " is missing: run scripts/setup ***";
    TestSupport::TempDir prefix;
    // Installs only the desktop component into a fresh temporary prefix, so the checks see just
    // those files.
    const TestSupport::ProcessResult installed =
        TestSupport::run(QStringLiteral("cmake"), {QStringLiteral("--install"), binaryDir, QStringLiteral("--prefix"),
                                                   prefix.path(), QStringLiteral("--component"), QStringLiteral("desktop")});
    ASSERT_EQ(installed.exitCode, 0) << installed.err.constData();
    const QString entry = prefix.file(QStringLiteral("share/applications/org.varnelith.Varnelith.desktop"));
    const QString metainfo = prefix.file(QStringLiteral("share/metainfo/org.varnelith.Varnelith.metainfo.xml"));

    const TestSupport::ProcessResult entryCheck = TestSupport::run(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(entryCheck.exitCode, 0) << entryCheck.out.constData() << entryCheck.err.constData();
    // Output must be empty as well: a hint or warning from the validator fails the test even when
    // it exits 0.
    EXPECT_EQ(entryCheck.out + entryCheck.err, QByteArray());
    const TestSupport::ProcessResult metaCheck =
        TestSupport::run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    EXPECT_EQ(metaCheck.exitCode, 0) << metaCheck.out.constData() << metaCheck.err.constData();
    const QString record = QString::fromUtf8(TestSupport::readFile(metainfo));
    // The record must name the desktop file by its id.
    EXPECT_TRUE(record.contains(QStringLiteral("<launchable type=\"desktop-id\">org.varnelith.Varnelith.desktop</launchable>")));
    EXPECT_TRUE(QFile::exists(prefix.file(QStringLiteral("share/icons/hicolor/scalable/apps/org.varnelith.Varnelith.svg"))));

    const auto groups = readEntry(entry);
    ASSERT_FALSE(groups.isEmpty());
    // The main group has to come first, because action i is then read as group i + 1.
    ASSERT_EQ(groups.first().first, QStringLiteral("Desktop Entry"));
    const QMap<QString, QString>& main = groups.first().second;
    EXPECT_EQ(main.value(QStringLiteral("Exec")), QStringLiteral("varnelith"));
    EXPECT_EQ(main.value(QStringLiteral("Icon")), QStringLiteral("org.varnelith.Varnelith"));

    // Each action, in the entry's order, against `varnelith shortcuts`.
    const TestSupport::ProcessResult shortcuts =
        TestSupport::run(binaryDir + QStringLiteral("/bin/varnelith"), {QStringLiteral("shortcuts")});
    ASSERT_EQ(shortcuts.exitCode, 0) << shortcuts.err.constData();
    // Each non-empty line is one shortcut with six tab-separated fields; fields 0, 3 and 4 (id,
    // name, icon) are compared below, e.g. "open", "Open Varnelith", "globe".
    const QStringList lines = QString::fromUtf8(shortcuts.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), QStringLiteral("open\tOpen Varnelith\tWork on my website in Varnelith\tOpen Varnelith\tglobe\tblue"));
    EXPECT_EQ(lines.value(4), QStringLiteral("refresh-preview\tRefresh my website data in Varnelith\tUpdate the data in "
                                             "Varnelith\tRefresh data\tarrow.clockwise\tblue"));
    // SkipEmptyParts drops the empty piece after a trailing ';', so "open;…;" counts only real
    // actions.
    QStringList actions = main.value(QStringLiteral("Actions")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Same count both ways: no shortcut lacks an action, and no action lacks a shortcut.
    ASSERT_EQ(actions.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 6);
        SCOPED_TRACE(fields.at(0).toStdString());
        EXPECT_EQ(actions.at(i), fields.at(0));
        // value() returns an empty pair past the end, so a missing action group fails this assert
        // instead of reading out of range.
        ASSERT_EQ(groups.value(i + 1).first, QStringLiteral("Desktop Action ") + fields.at(0));
        const QMap<QString, QString>& action = groups.value(i + 1).second;
        EXPECT_EQ(action.value(QStringLiteral("Name")), fields.at(3));
        EXPECT_EQ(action.value(QStringLiteral("Exec")),
                  QStringLiteral("varnelith intent %1 --interactive").arg(fields.at(0)));
        // For the open shortcut this is org.varnelith.Varnelith.globe, which must also be
        // installed as an SVG among the action icons.
        const QString icon = QStringLiteral("org.varnelith.Varnelith.") + fields.at(4);
        EXPECT_EQ(action.value(QStringLiteral("Icon")), icon);
        EXPECT_TRUE(QFile::exists(prefix.file(QStringLiteral("share/icons/hicolor/scalable/actions/") + icon
                                              + QStringLiteral(".svg"))));
    }
}
