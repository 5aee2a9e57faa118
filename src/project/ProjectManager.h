#pragma once

#include "project/AIProviderOption.h"
#include "project/GeneratedProjectFile.h"
#include "project/AppProject.h"
#include "project/ProjectError.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The project store: every project-folder operation goes through it. All
// members are static and synchronous; failures are ProjectError or FileError.
class ProjectManager {
public:
    using ProjectError = ::ProjectError;

    // Site runtime files (ProjectManagerRefresh.cpp): the current router and
    // support-library texts, and their refresh; failures are ignored.
    static QString routerText();
    static QString supportLibraryText();
    static void refreshRouter(const AppProject& project);
    static void refreshProjectTemplates(const AppProject& project);
    static void upgradeLegacyHelpers(const AppProject& project);

    // Projects (ProjectManager.cpp). The root is "Varnelith" in Documents.
    static QString projectsRoot();
    static QList<AppProject> listProjects();
    static std::optional<AppProject> project(const QString& name);
    static AppProject loadProject(const QString& folder);
    static AppProject createProject(const QString& name);
    static AppProject renameProject(const AppProject& project, const QString& newName);
    // The checks of renameProject that touch nothing: throws what it would
    // throw for a refused name, else returns the trimmed name.
    static QString checkRenameTarget(const AppProject& project, const QString& newName);
    static void deleteProject(const AppProject& project);
    static AppProject setAISettings(const AppProject& project, AIProviderOption provider,
                                    const std::optional<QString>& coreAIResourcePath);
    // Relative path → text of the four files a new project starts with.
    static QMap<QString, QString> templateFiles(const QString& projectName);

    // Pages, library files and generated files (ProjectPages.cpp).
    static QStringList pages(const AppProject& project);
    static QString addPage(const QString& name, const AppProject& project);
    static QString emptyPageSource(const QString& slug);
    static void deletePage(const QString& slug, const AppProject& project);
    // The ten library files and the blocks stylesheet, by their names in a project.
    static const QStringList& libraryFileNames();
    static void installLibraryAssets(const QString& assetsFolder);
    static void refreshLibraryAssets(const AppProject& project);
    // Whether a model's file may be written; `refusal` (when given) says why not.
    static bool isAllowedGeneratedFile(const QString& path, const QString& contents, QString* refusal = nullptr);
    // Writes the allowed files and returns their paths in order; the refused
    // ones are listed in `refusals` as "<path>: <reason>" when asked for.
    static QStringList writeGeneratedFiles(const std::vector<GeneratedProjectFile>& files, const AppProject& project,
                                           QStringList* refusals = nullptr);
    // A short excerpt of the project's own files for prompts.
    static QString contextDump(const AppProject& project);
};
