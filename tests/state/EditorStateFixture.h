#pragma once

#include "common/Platform.h"
#include "project/ProjectManager.h"
#include "project/ProjectStoreFixture.h"
#include "state/AppState.h"
#include "state/EditorSession.h"
#include "support/TestSupport.h"
#include "surface/SurfacePageReaders.h"
#include "surface/SurfaceValidator.h"

#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

// A state of its own over projects made by the project store, with the
// shipped resources (catalog, component library, site runtime), so edits are
// checked by the real validator and pages run under real php.
class EditorStateTest : public ProjectStoreTest {
protected:
    void SetUp() override
    {
        ProjectStoreTest::SetUp();
        TestSupport::ensureCoreApplication();
        useShipped();
        state = std::make_unique<AppState>();
    }

    void TearDown() override
    {
        state.reset();
        SurfaceValidator::resetCatalogRules();
        ProjectStoreTest::TearDown();
    }

    void useShipped()
    {
        Platform::setResourcesDirectoryOverride(TestSupport::resourcesDir());
        SurfaceValidator::resetCatalogRules();
    }
    // Stand-in resources have every file but the component catalog.
    void useResourcesWithoutCatalog()
    {
        useStandInResources();
        SurfaceValidator::resetCatalogRules();
    }

    // Makes a project and makes it current the way opening a project leaves
    // the state: active, its pages listed, "index" current.
    AppProject makeProject(const QString& name)
    {
        return ProjectManager::createProject(name);
    }
    void activate(const AppProject& project)
    {
        state->setActiveProject(project);
        state->setPages(ProjectManager::pages(project));
        state->setCurrentPage(QStringLiteral("index"));
    }
    AppProject open(const QString& name)
    {
        const AppProject project = makeProject(name);
        activate(project);
        return project;
    }
    QString addPage(const AppProject& project, const QString& slug)
    {
        ProjectManager::addPage(slug, project);
        state->setPages(ProjectManager::pages(project));
        return slug;
    }

    static QString pagePath(const AppProject& project, const QString& page)
    {
        return project.path() + QLatin1Char('/') + SurfacePage::pageFileName(page);
    }
    static QByteArray pageBytes(const AppProject& project, const QString& page)
    {
        return TestSupport::readFile(pagePath(project, page));
    }

    // Lets the editor's debounce fire; false when it never did.
    bool waitForDebouncedSave()
    {
        return QTest::qWaitFor([&] { return !state->editor().hasScheduledSave(); }, 20000);
    }

    // A small page surface: a stack with the given children.
    static nlohmann::json surfaceWith(const nlohmann::json& children)
    {
        return {{"surface", "page"}, {"root", {{"type", "Stack"}, {"id", "page"}, {"children", children}}}};
    }
    static nlohmann::json text(const std::string& id, const std::string& value)
    {
        return {{"type", "Text"}, {"id", id}, {"text", value}};
    }

    std::unique_ptr<AppState> state;
};
