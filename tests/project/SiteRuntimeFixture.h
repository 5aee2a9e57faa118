#pragma once

#include "project/ProjectManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

// A project folder holding the current router and support library. It sits
// one level below the temporary folder so that files "outside the project"
// exist next to it. The renderer is a stand-in that prints the document it
// is given as JSON, so tests see exactly the node the runtime built.
class SiteProject {
public:
    SiteProject()
    {
        m_root = m_dir.file(QStringLiteral("site"));
        write(QStringLiteral("router.php"), ProjectManager::routerText().toUtf8());
        write(QStringLiteral("includes/app.php"), ProjectManager::supportLibraryText().toUtf8());
        write(QStringLiteral("assets/corvanelle-surface.php"), R"php(<?php
final class CorvanelleSurface {
    public static function render(array $document): string
    {
        if (($document['root']['brand'] ?? '') === 'THROW') {
            throw new RuntimeException('render failed');
        }
        return '<render>' . json_encode($document, JSON_UNESCAPED_SLASHES) . '</render>';
    }
    public static function container(array $surface): string
    {
        return '<div class="corva-surface">' . json_encode($surface['root'] ?? null, JSON_UNESCAPED_SLASHES) . '</div>';
    }
})php");
        write(QStringLiteral("index.php"),
              "<?php\nrequire_once __DIR__ . '/includes/app.php';\npage('Home', function () { echo 'HOME-PAGE'; });");
        QDir().mkpath(m_root + QStringLiteral("/data"));
    }

    QString root() const { return m_root; }
    QString outside() const { return m_dir.path(); }
    QString file(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    QString write(const QString& relative, const QByteArray& contents) const
    {
        return m_dir.write(QStringLiteral("site/") + relative, contents);
    }
    AppProject project() const { return {QStringLiteral("site"), QUrl::fromLocalFile(m_root)}; }

    // Runs a PHP script from the project folder with the support library loaded.
    TestSupport::ProcessResult php(const QByteArray& body) const
    {
        const QString script = write(QStringLiteral("probe-script.php"),
                                     "<?php\nrequire_once __DIR__ . '/includes/app.php';\n" + body);
        auto result = TestSupport::run(TestSupport::phpPath(), {script}, {}, m_root);
        QFile::remove(script);
        return result;
    }

private:
    TestSupport::TempDir m_dir;
    QString m_root;
};
