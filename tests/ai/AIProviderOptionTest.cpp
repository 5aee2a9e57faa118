#include "ModelFolders.h"

#include "project/AIProviderOption.h"
#include "ai/VarnelithCoreModel.h"
#include "common/Platform.h"
#include "support/TestSupport.h"

#include <QStandardPaths>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

TEST(AIProviderOption, RawValuesAreExactAndCaseSensitive)
{
    EXPECT_EQ(AIProviderOption::fromRawValue(QStringLiteral("foundation")), AIProviderOption::foundation);
    EXPECT_EQ(AIProviderOption::fromRawValue(QStringLiteral("privateCloud")), AIProviderOption::privateCloud);
    EXPECT_EQ(AIProviderOption::fromRawValue(QStringLiteral("varnelithCore")), AIProviderOption::varnelithCore);
    EXPECT_EQ(AIProviderOption::fromRawValue(QStringLiteral("coreAI")), AIProviderOption::coreAI);
    EXPECT_FALSE(AIProviderOption::fromRawValue(QStringLiteral("Foundation")));
    EXPECT_FALSE(AIProviderOption::fromRawValue(QString()));
    EXPECT_EQ(AIProviderOption(AIProviderOption::coreAI).id(), QStringLiteral("coreAI"));
}

TEST(AIProviderOption, JsonCoding)
{
    EXPECT_EQ(json(AIProviderOption(AIProviderOption::privateCloud)).dump(), "\"privateCloud\"");
    EXPECT_EQ(json("coreAI").get<AIProviderOption>(), AIProviderOption::coreAI);
    EXPECT_THROW(json("Foundation").get<AIProviderOption>(), json::exception);
    EXPECT_THROW(json(3).get<AIProviderOption>(), json::exception);
}

TEST_F(ModelFolders, AllCasesFollowsTheModelFolder)
{
    using O = AIProviderOption;
    EXPECT_EQ(O::allCases(), (std::vector<O>{O::foundation, O::privateCloud, O::coreAI}));
    holdConfig("data/Varnelith/Models/varnelithcore-mlx");
    EXPECT_EQ(O::allCases(), (std::vector<O>{O::varnelithCore, O::foundation, O::privateCloud, O::coreAI}));
    QDir(support).removeRecursively();
    EXPECT_EQ(O::allCases().front(), O::foundation);
}

TEST_F(ModelFolders, LookupOrder)
{
    EXPECT_FALSE(VarnelithCoreModel::modelDirectory());

    // Only under Application Support: the fifth candidate.
    holdConfig("data/Varnelith/Models/varnelithcore-mlx");
    EXPECT_EQ(VarnelithCoreModel::modelDirectory(), QDir::cleanPath(support));

    // The exports folder beside the resources comes before it.
    holdConfig("app/VarnelithCore/exports/varnelithcore-mlx");
    EXPECT_EQ(VarnelithCoreModel::modelDirectory(), root.file("app/VarnelithCore/exports/varnelithcore-mlx"));

    // A Model/ folder without config.json is passed over; the plain folder holds one.
    QDir().mkpath(resources + "/Model/varnelithcore-mlx");
    holdConfig("app/resources/varnelithcore-mlx");
    EXPECT_EQ(VarnelithCoreModel::modelDirectory(), resources + "/varnelithcore-mlx");

    // The earliest candidate wins when several hold config.json.
    holdConfig("app/resources/Model/varnelithcore-mlx");
    EXPECT_EQ(VarnelithCoreModel::modelDirectory(), resources + "/Model/varnelithcore-mlx");
}

TEST_F(ModelFolders, WithoutResourcesOnlyApplicationSupportIsAsked)
{
    // The resources folder named by the environment does not exist: the
    // application has no resources folder, so no candidate is formed from it,
    // not even the exports folder that would lie beside it.
    Platform::setResourcesDirectoryOverride({});
    const QString missing = root.file("missing");
    qputenv("VARNELITH_RESOURCES", QFile::encodeName(missing));
    holdConfig("VarnelithCore/exports/varnelithcore-mlx");
    ASSERT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(VarnelithCoreModel::modelDirectory());
    EXPECT_EQ(AIProviderOption::allCases().front(), AIProviderOption::foundation);

    holdConfig("data/Varnelith/Models/varnelithcore-mlx");
    EXPECT_EQ(VarnelithCoreModel::modelDirectory(), QDir::cleanPath(support));
    qunsetenv("VARNELITH_RESOURCES");
}
