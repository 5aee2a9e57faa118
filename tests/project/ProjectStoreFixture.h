#pragma once

#include "common/Platform.h"
#include "project/ProjectManager.h"
#include "support/NoPHPOnPath.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>

// A test with its own Documents folder (so its projects root is private to
// the test process) and, unless it asks for the shipped ones, resources made
// of the real site runtime and stand-in library files. The stand-in renderer
// prints the surface's root node as JSON, so a page shows what it was given.
class ProjectStoreTest : public ::testing::Test {
public:
    // Every path below `folder`, for "nothing changed" checks.
    static QStringList tree(const QString& folder)
    {
        QStringList paths;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next().mid(folder.size());
        paths.sort();
        return paths;
    }

protected:
    void SetUp() override
    {
        m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        const QString config = m_home.file(QStringLiteral("config"));
        m_documents = m_home.file(QStringLiteral("Documents"));
        QDir().mkpath(m_documents);
        m_home.write(QStringLiteral("config/user-dirs.dirs"),
                     "XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(m_documents) + "\"\n");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        // QSettings reads XDG_CONFIG_HOME once per process: point it at this
        // test's folder too, or a later test in the same program would read
        // and write the first one's settings.
        useSettingsFolder(config);
        ASSERT_EQ(Platform::documentsDirectory(), m_documents);
        useStandInResources();
    }

    void TearDown() override
    {
        Platform::setResourcesDirectoryOverride({});
        if (m_savedConfigHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
        useSettingsFolder(m_savedConfigHome.isEmpty() ? QDir::homePath() + QStringLiteral("/.config")
                                                      : QFile::decodeName(m_savedConfigHome));
    }

    static void useSettingsFolder(const QString& folder)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    }

    void useStandInResources()
    {
        const QString resources = m_home.file(QStringLiteral("resources"));
        for (const QString& relative : {QStringLiteral("templates/router.php"), QStringLiteral("templates/includes/app.php")})
            m_home.write(QStringLiteral("resources/") + relative,
                         TestSupport::readFile(TestSupport::resourcesDir() + QLatin1Char('/') + relative));
        // The page helpers and MySQL script pieces the writers put into pages
        // and scripts are the real ones too.
        for (const QString& folder : {QStringLiteral("site-runtime"), QStringLiteral("mysql")}) {
            const QString shipped = TestSupport::resourcesDir() + QLatin1Char('/') + folder;
            QDirIterator it(shipped, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                m_home.write(QStringLiteral("resources/") + folder + path.mid(shipped.size()),
                             TestSupport::readFile(path));
            }
        }
        const QStringList& names = ProjectManager::libraryFileNames();
        for (qsizetype i = 0; i + 1 < names.size(); ++i)
            m_home.write(QStringLiteral("resources/CorvanelleAssets/") + names[i],
                         "/* stand-in " + names[i].toUtf8() + " */\n");
        m_home.write(QStringLiteral("resources/CorvanelleAssets/corvanelle-surface.php"), R"php(<?php
final class CorvanelleSurface {
    public static function container(array $surface): string
    {
        return '<div class="corva-surface">' . json_encode($surface['root'] ?? null, JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE) . '</div>';
    }
})php");
        m_home.write(QStringLiteral("resources/library.css"), "/* stand-in blocks */\n");
        Platform::setResourcesDirectoryOverride(resources);
        m_resources = resources;
    }

    // The shipped resources, or the names of the files still missing there.
    QStringList missingShippedResources() const
    {
        QStringList missing;
        const QString root = TestSupport::resourcesDir();
        const QStringList& names = ProjectManager::libraryFileNames();
        for (qsizetype i = 0; i + 1 < names.size(); ++i)
            if (!QFile::exists(root + QStringLiteral("/CorvanelleAssets/") + names[i])
                && !QFile::exists(root + QLatin1Char('/') + names[i]))
                missing << names[i];
        if (!QFile::exists(root + QStringLiteral("/library.css")))
            missing << QStringLiteral("library.css");
        return missing;
    }

    QString root() const { return ProjectManager::projectsRoot(); }
    QString resources() const { return m_resources; }
    QString scratch(const QString& relative) const { return m_home.file(relative); }

private:
    TestSupport::TempDir m_home;
    TestSupport::NoPHPOnPath m_noPHPOnPath;
    QString m_documents;
    QString m_resources;
    QByteArray m_savedConfigHome;
};
