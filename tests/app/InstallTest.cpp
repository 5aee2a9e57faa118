// The program as a distribution package installs it: into a staging folder
// (DESTDIR) under the prefix /usr, where everything lands beside the system's
// own programs.
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Every entry below `folder`, relative to it, symbolic links included.
QStringList entriesBelow(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next().mid(folder.size() + 1);
    entries.sort();
    return entries;
}

}  // namespace

TEST(Install, StagedPackageHoldsTheProgramAndItsResourcesAndNoPHP)
{
    TestSupport::TempDir staging;
    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DESTDIR"), staging.path());
    install.setProcessEnvironment(environment);
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(VARNELITH_BINARY_DIR),
                                            QStringLiteral("--prefix"), QStringLiteral("/usr")});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();

    // The shared bin folder gets the program and its model worker, nothing
    // else: a php there would stand in front of (or replace) the system's own.
    const QString bin = staging.file(QStringLiteral("usr/bin"));
    EXPECT_EQ(entriesBelow(bin), (QStringList{QStringLiteral("varnelith"), QStringLiteral("varnelith-worker")}));
    const QFileInfo program(bin + QStringLiteral("/varnelith"));
    EXPECT_FALSE(program.isSymLink());
    EXPECT_TRUE(program.isFile() && program.isExecutable());
    for (const QString& entry : entriesBelow(staging.path()))
        EXPECT_NE(QFileInfo(entry).fileName(), QStringLiteral("php")) << entry.toStdString();

    // The resources arrive whole, where the program looks for them.
    QStringList shipped;
    for (const QString& entry : entriesBelow(TestSupport::resourcesDir()))
        if (entry != QStringLiteral("desktop") && !entry.startsWith(QStringLiteral("desktop/")))
            shipped << entry;
    EXPECT_EQ(entriesBelow(staging.file(QStringLiteral("usr/share/varnelith"))), shipped);
    EXPECT_EQ(TestSupport::readFile(staging.file(QStringLiteral("usr/share/varnelith/corvanelle.catalog.json"))),
              TestSupport::readFile(TestSupport::resourcesDir() + QStringLiteral("/corvanelle.catalog.json")));
}
