/*
 * Tests model discovery against a temporary layout. Each test builds a ModelStore, which points
 * XDG_DATA_HOME and the resources-directory override at a temporary root and lays out bundles and
 * links under it. The test then calls CoreAIModelStore and compares the results as root-relative
 * "path = name" lines. Discovery is table-driven with a fresh ModelStore per case, so no files or
 * overrides carry over from one case to the next. Further tests cover creating the Models folder
 * on first use, the raw extension scan, bundle validity, and descriptor identity and equality.
 */
#include "ai/CoreAIModelStore.h"
#include "common/Platform.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A data home (with its Models folder) and a resources folder of its own.
class ModelStore {
public:
    // The data home is set but not created, so discovery has to make the Models folder beneath it;
    // the resources folder is created so the override names an existing directory.
    ModelStore()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.file("data")));
        QDir().mkpath(root.file("res"));
        Platform::setResourcesDirectoryOverride(root.file("res"));
    }
    // Clears both settings in the reverse of the order the constructor made them, so later tests
    // in the process see no leftover overrides.
    ~ModelStore()
    {
        Platform::setResourcesDirectoryOverride({});
        qunsetenv("XDG_DATA_HOME");
    }

    // A valid bundle at `relative`.
    QString bundle(const QString& relative, const QByteArray& manifest = "{\"name\":\"m\"}") const
    {
        // Returns the bundle folder, not its manifest, so the result can be passed straight to
        // discovery as the extra or turned into a URL for a validity check.
        root.write(relative + "/Manifest.json", manifest);
        return root.file(relative);
    }
    void link(const QString& target, const QString& relative) const
    {
        // QFile::link needs the link's parent folder to exist. A failed link is recorded as a
        // fatal failure naming the relative path.
        QDir().mkpath(QFileInfo(root.file(relative)).absolutePath());
        ASSERT_TRUE(QFile::link(target, root.file(relative))) << qPrintable(relative);
    }
    // "relative path = name" for each descriptor, paths relative to the root.
    QStringList describe(const QList<CoreAIModelDescriptor>& models) const
    {
        QStringList out;
        for (const auto& model : models)
            out << QDir(root.path()).relativeFilePath(model.url.toLocalFile()) + " = " + model.name;
        return out;
    }

    TestSupport::TempDir root;
};

// The Models folder under the data home that ModelStore sets, with a trailing slash so bundle
// paths can be appended directly.
const QString kModels = QStringLiteral("data/Varnelith/Models/");

}  // namespace

TEST(CoreAIModelStore, DiscoveryFindsEachBundleOnceInItsPlace)
{
    struct Case {
        const char* name;
        std::function<void(ModelStore&)> layout;
        std::function<std::optional<QString>(ModelStore&)> extra;
        QStringList expected;
    };
    // Cases with no extra bundle pass an empty optional, so only the Models and resources folders
    // are searched.
    const auto none = [](ModelStore&) { return std::optional<QString>(); };
    // The first two cases pass an extra path written with .., . or a trailing slash that resolves
    // to a bundle the scan also finds. The single expected entry shows it is listed once, not
    // twice.
    const std::vector<Case> cases = {
        {"extra reaches a Models bundle through dot-dot",
         [](ModelStore& t) { t.bundle(kModels + "a.aimodel"); },
         [](ModelStore& t) { return std::optional(t.root.file(kModels + "sub/../a.aimodel/")); },
         {kModels + "a.aimodel = a"}},
        {"extra reaches a bundle through a dot",
         [](ModelStore& t) { t.bundle("res/r.aimodel"); },
         [](ModelStore& t) { return std::optional(t.root.file("res/./r.aimodel")); },
         {"res/r.aimodel = r"}},
        {"hidden folder is not scanned", [](ModelStore& t) { t.bundle(kModels + ".cache/h.aimodel"); }, none, {}},
        {"hidden bundle given as the extra is listed",
         [](ModelStore& t) { t.bundle(kModels + ".cache/h.aimodel"); },
         [](ModelStore& t) { return std::optional(t.root.file(kModels + ".cache/h.aimodel")); },
         {kModels + ".cache/h.aimodel = h"}},
        {"extension in capitals", [](ModelStore& t) { t.bundle(kModels + "Big.AIMODELC"); }, none,
         {kModels + "Big.AIMODELC = Big"}},
        {"same name in two places, Models first",
         [](ModelStore& t) {
             // Both bundles share the name x and both are kept; the Models copy is listed ahead of
             // the resources copy.
             t.bundle("res/x.aimodelc");
             t.bundle(kModels + "x.aimodel");
         },
         none, {kModels + "x.aimodel = x", "res/x.aimodelc = x"}},
        {"other extension is passed by",
         [](ModelStore& t) {
             // Neither counts: .mlmodel is another extension, and a folder named just aimodel has
             // no name before the extension.
             t.bundle(kModels + "y.mlmodel");
             t.bundle(kModels + "aimodel");
         },
         none, {}},
        {"bundle inside a bundle is not found",
         [](ModelStore& t) {
             // The search does not descend into a bundle, so the inner bundle is never reached.
             t.bundle(kModels + "outer.aimodel");
             t.bundle(kModels + "outer.aimodel/inner.aimodel");
         },
         none, {kModels + "outer.aimodel = outer"}},
        {"bundles in plain subfolders are found",
         [](ModelStore& t) { t.bundle(kModels + "vendor/v1/deep.aimodel"); }, none,
         {kModels + "vendor/v1/deep.aimodel = deep"}},
        {"link loop under Models ends",
         [](ModelStore& t) {
             t.bundle(kModels + "z.aimodel");
             // The link points back at the Models folder itself. The single expected entry shows
             // that the search ends and does not list z again through the loop.
             t.link(t.root.file(kModels), kModels + "loop");
         },
         none, {kModels + "z.aimodel = z"}},
        {"unreadable branches are skipped alone",
         [](ModelStore& t) {
             // A dangling link and a plain file inside b give the search branches it cannot read,
             // yet the sibling bundle b/ok.aimodel is still found.
             t.link(t.root.file("missing"), kModels + "dangling");
             t.root.write(kModels + "b/c", "a file where a folder is expected");
             t.bundle(kModels + "b/ok.aimodel");
         },
         none, {kModels + "b/ok.aimodel = ok"}},
        {"Models folder cannot be made: other places still count",
         [](ModelStore& t) {
             // A file at data/Varnelith stops the Models folder from being made. Discovery still
             // lists the resources bundle and the extra, sorted by name so kept comes before own.
             t.root.write("data/Varnelith", "a file where the folder belongs");
             t.bundle("res/kept.aimodel");
         },
         [](ModelStore& t) { return std::optional(t.bundle("elsewhere/own.aimodel")); },
         {"res/kept.aimodel = kept", "elsewhere/own.aimodel = own"}},
        {"extra is taken as it is, whatever its extension",
         [](ModelStore&) {}, [](ModelStore& t) { return std::optional(t.bundle("project/My Model.v2")); },
         {"project/My Model.v2 = My Model"}},
        {"invalid extra is left out", [](ModelStore&) {},
         [](ModelStore& t) { return std::optional(t.root.file("nothing-here.aimodel")); }, {}},
        {"names sort as a file browser sorts",
         [](ModelStore& t) {
             // Names from both folders are merged into one list sorted case-insensitively and by
             // number value: m2, then M3, then m10, rather than m10 before m2 as plain text order
             // would give.
             t.bundle(kModels + "m10.aimodel");
             t.bundle("res/M3.aimodel");
             t.bundle(kModels + "m2.aimodel");
         },
         none, {kModels + "m2.aimodel = m2", "res/M3.aimodel = M3", kModels + "m10.aimodel = m10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelStore places;
        c.layout(places);
        // Each case builds its own ModelStore, so environment overrides and files are set up and
        // torn down per case.
        EXPECT_EQ(places.describe(CoreAIModelStore::discoverModels(c.extra(places))), c.expected);
    }
}

TEST(CoreAIModelStore, FirstDiscoveryCreatesTheModelsFolder)
{
    ModelStore t;
    // The temporary data home starts empty, so an empty result is expected and any folder present
    // afterwards can only have come from discoverModels.
    ASSERT_FALSE(QFileInfo::exists(t.root.file(kModels)));
    EXPECT_TRUE(CoreAIModelStore::discoverModels().isEmpty());
    EXPECT_TRUE(QFileInfo(t.root.file(kModels)).isDir());
    EXPECT_EQ(CoreAIModelStore::modelsFolder(), t.root.file("data/Varnelith/Models"));
}

TEST(CoreAIModelStore, ScanListsFilesAndFoldersWithTheExtensionsInDepthFirstOrder)
{
    ModelStore t;
    // A plain file with the extension is listed too, because this scan goes by name alone;
    // mixed-case extensions such as .AiModel also match.
    t.root.write("scan/b.aimodel", "a file counts for the scan");
    t.bundle("scan/a/one.AiModel");
    t.bundle("scan/c.aimodelc");
    // The hidden folder is skipped even though its name ends in the extension and it holds a
    // manifest.
    t.root.write("scan/.hidden.aimodel/Manifest.json", "{}");
    const QStringList found = CoreAIModelStore::modelFiles(t.root.file("scan"));
    // The order is depth-first by name: a/one.AiModel comes first because folder a sorts before
    // b.aimodel and c.aimodelc.
    EXPECT_EQ(found, QStringList({t.root.file("scan/a/one.AiModel"), t.root.file("scan/b.aimodel"),
                                  t.root.file("scan/c.aimodelc")}));
    // An empty optional and a folder that does not exist both yield an empty list rather than an
    // error.
    EXPECT_TRUE(CoreAIModelStore::modelFiles(std::nullopt).isEmpty());
    EXPECT_TRUE(CoreAIModelStore::modelFiles(t.root.file("absent")).isEmpty());
}

TEST(CoreAIModelStore, ValidityNeedsAFolderWithAnObjectManifest)
{
    // One ModelStore serves every case, so each case uses a bundle name of its own to avoid
    // colliding with files earlier cases wrote.
    ModelStore t;
    struct Case {
        const char* name;
        std::function<QString(ModelStore&)> make;
        bool valid;
    };
    // Only the kind of the manifest's top-level value decides: any JSON object, even an empty one
    // padded with whitespace, is valid, while arrays, strings and unparsable text are not.
    const std::vector<Case> cases = {
        {"valid bundle", [](ModelStore& t) { return t.bundle("v.aimodel"); }, true},
        {"empty object manifest", [](ModelStore& t) { return t.bundle("e.aimodel", "  {}\n"); }, true},
        {"link to a valid bundle",
         [](ModelStore& t) {
             t.link(t.bundle("real.aimodel"), "linked.aimodel");
             return t.root.file("linked.aimodel");
         },
         true},
        {"no manifest",
         [](ModelStore& t) {
             QDir().mkpath(t.root.file("n.aimodel"));
             return t.root.file("n.aimodel");
         },
         false},
        {"manifest not JSON", [](ModelStore& t) { return t.bundle("j.aimodel", "{name: 1"); }, false},
        {"array manifest", [](ModelStore& t) { return t.bundle("a.aimodel", "[{}]"); }, false},
        {"string manifest", [](ModelStore& t) { return t.bundle("s.aimodel", "\"{}\""); }, false},
        {"manifest is a directory",
         [](ModelStore& t) {
             // A folder named Manifest.json exists but is not a readable file, so the bundle is
             // invalid.
             QDir().mkpath(t.root.file("d.aimodel/Manifest.json"));
             return t.root.file("d.aimodel");
         },
         false},
        {"manifest is a link",
         [](ModelStore& t) {
             // A manifest reached through a symbolic link is rejected even though its target holds
             // a valid object, while a bundle folder that is itself a link to a valid bundle is
             // accepted.
             t.root.write("outside.json", "{}");
             t.link(t.root.file("outside.json"), "l.aimodel/Manifest.json");
             return t.root.file("l.aimodel");
         },
         false},
        {"bundle is a file", [](ModelStore& t) { return t.root.write("f.aimodel", "{}"); }, false},
        {"missing", [](ModelStore& t) { return t.root.file("gone.aimodel"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AIModelAsset::isValid(QUrl::fromLocalFile(c.make(t))), c.valid);
    }
    // Only local files can be checked, so a remote URL is invalid even when its path ends in a
    // bundle extension.
    EXPECT_FALSE(AIModelAsset::isValid(QUrl(QStringLiteral("https://example.invalid/v.aimodel"))));
}

TEST(CoreAIModelDescriptor, IdentityIsThePathAndEqualityBothFields)
{
    const CoreAIModelDescriptor a{QUrl::fromLocalFile("/m/a.aimodel"), "a"};
    const CoreAIModelDescriptor renamed{QUrl::fromLocalFile("/m/a.aimodel"), "other"};
    EXPECT_EQ(a.id(), QStringLiteral("/m/a.aimodel"));
    // id() is the local path alone, so renamed shares a's id, while == and qHash use both url and
    // name; the set built from a, renamed and a therefore holds two entries.
    EXPECT_EQ(a.id(), renamed.id());
    EXPECT_NE(a, renamed);
    EXPECT_EQ(a, (CoreAIModelDescriptor{QUrl::fromLocalFile("/m/a.aimodel"), "a"}));
    EXPECT_EQ(qHash(a), qHash(CoreAIModelDescriptor{QUrl::fromLocalFile("/m/a.aimodel"), "a"}));
    QSet<CoreAIModelDescriptor> set{a, renamed, a};
    EXPECT_EQ(set.size(), 2);
}
