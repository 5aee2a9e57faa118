/*
 * Checks which project files the three ProjectManager refresh calls rewrite in an existing site.
 * The router is replaced by both refreshRouter and refreshProjectTemplates. The support library is
 * replaced only by refreshProjectTemplates, and only while it still defines page(). A hand-edited
 * library survives upgradeLegacyHelpers. Files that are not valid UTF-8, and files that are
 * absent, are left as they are.
 */
#include "project/SiteRuntimeFixture.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

TEST(SiteRuntimeRefresh, RewritesOnlyWhatTheRulesAllow)
{
    SiteProject site;
    const QString router = site.file(QStringLiteral("router.php"));
    const QString library = site.file(QStringLiteral("includes/app.php"));
    const AppProject project = site.project();
    const QByteArray currentRouter = ProjectManager::routerText().toUtf8();
    const QByteArray currentLibrary = ProjectManager::supportLibraryText().toUtf8();

    site.write(QStringLiteral("router.php"), "<?php // old router");
    site.write(QStringLiteral("includes/app.php"), "<?php function page($t, $c) { /* edited by hand */ }");
    ProjectManager::upgradeLegacyHelpers(project);
    EXPECT_EQ(TestSupport::readFile(library), QByteArray("<?php function page($t, $c) { /* edited by hand */ }"))
        << "no earlier library text is known, so nothing is upgraded";
    // refreshRouter rewrites the router alone; the library keeps the hand edit.
    ProjectManager::refreshRouter(project);
    EXPECT_EQ(TestSupport::readFile(router), currentRouter);
    EXPECT_EQ(TestSupport::readFile(library), QByteArray("<?php function page($t, $c) { /* edited by hand */ }"));

    site.write(QStringLiteral("router.php"), "<?php // old router");
    // Because the library still defines page(), the full refresh replaces it along with the
    // router.
    ProjectManager::refreshProjectTemplates(project);
    EXPECT_EQ(TestSupport::readFile(router), currentRouter);
    EXPECT_EQ(TestSupport::readFile(library), currentLibrary);

    // A library without page() is the user's own and stays.
    site.write(QStringLiteral("includes/app.php"), "<?php // mine");
    ProjectManager::refreshProjectTemplates(project);
    EXPECT_EQ(TestSupport::readFile(library), QByteArray("<?php // mine"));

    // Bytes that are not UTF-8 cannot be read back faithfully: such files stay as they are.
    const QByteArray invalid("<?php function page($t, $c) { echo \"\xff\xfe\"; }");
    site.write(QStringLiteral("includes/app.php"), invalid);
    site.write(QStringLiteral("router.php"), "<?php // \xc3\x28");
    ProjectManager::refreshProjectTemplates(project);
    EXPECT_EQ(TestSupport::readFile(library), invalid);
    EXPECT_EQ(TestSupport::readFile(router), QByteArray("<?php // \xc3\x28"));

    // Missing files are not created.
    QFile::remove(router);
    QFile::remove(library);
    ProjectManager::refreshProjectTemplates(project);
    // Both calls run on the missing files, and neither of them creates one.
    ProjectManager::upgradeLegacyHelpers(project);
    EXPECT_FALSE(QFile::exists(router));
    EXPECT_FALSE(QFile::exists(library));
}

}  // namespace
