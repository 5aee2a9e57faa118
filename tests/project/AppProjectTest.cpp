/*
 * Checks AppProject's value semantics and ProjectError's user-facing texts. Changing only the
 * resource path, the AI provider or the URL makes a copy unequal, plain copies stay equal, and
 * path() gives the local path of the URL. The error factories must give these exact messages,
 * curly quotes included, and report the matching kind.
 */
#include "project/ProjectManager.h"

#include <gtest/gtest.h>

TEST(AppProject, EqualityComparesAllFields)
{
    // The resource path starts unset; withPath sets it, so equality must tell unset from set.
    const AppProject base{QStringLiteral("Site"), QUrl::fromLocalFile(QStringLiteral("/p/Site")),
                          AIProviderOption::foundation, std::nullopt};
    AppProject withPath = base;
    withPath.coreAIResourcePath = QStringLiteral("/models/a.aimodel");
    AppProject otherProvider = base;
    otherProvider.aiProvider = AIProviderOption::privateCloud;
    AppProject otherUrl = base;
    otherUrl.url = QUrl::fromLocalFile(QStringLiteral("/q/Site"));

    EXPECT_EQ(base, AppProject(base));
    EXPECT_NE(base, withPath);
    EXPECT_NE(base, otherProvider);
    EXPECT_NE(base, otherUrl);
    AppProject samePath = withPath;
    EXPECT_EQ(withPath, samePath);
    EXPECT_EQ(base.path(), QStringLiteral("/p/Site"));
}

TEST(ProjectError, Messages)
{
    using E = ProjectManager::ProjectError;
    EXPECT_EQ(E::alreadyExists(QStringLiteral("index")).message(),
              QStringLiteral("A project named “index” already exists."));
    EXPECT_EQ(E::missingBundledAsset(QStringLiteral("corvanelle.css")).message(),
              QStringLiteral("Varnelith is missing the bundled asset “corvanelle.css”."));
    EXPECT_EQ(E::emptyName().message(), QStringLiteral("Project name cannot be empty."));
    EXPECT_EQ(E::invalidManifest().message(), QStringLiteral("This project’s app.json file is invalid."));
    EXPECT_EQ(E::alreadyExists(QStringLiteral("x")).kind(), E::Case::alreadyExists);
}
