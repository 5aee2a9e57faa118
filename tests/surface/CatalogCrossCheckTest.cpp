// Every surface the application can write must pass the validator against
// the shipped catalog, or the writer's pages get refused at save time. Each
// writer adds its surfaces to `producers` below; the one test walks them all.
#include "ai/PipelineCases.h"
#include "ai/SalvageCases.h"
#include "ai/VarnelithCoreModel.h"
#include "data/DashboardMatrix.h"
#include "project/ProjectManager.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "surface/SurfaceCatalog.h"
#include "surface/SurfacePageOperations.h"
#include "surface/SurfacePageReaders.h"
#include "surface/SurfacePaletteSection.h"
#include "surface/SurfaceTree.h"
#include "surface/SurfaceValidator.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

struct Surface {
    std::string name;
    json document;
};

json document(const std::string& name, const json& root) { return {{"surface", name}, {"root", root}}; }

// A new node of every palette type, with the id the editor gives it, alone
// and inside a Stack.
std::vector<Surface> newNodes()
{
    std::vector<Surface> out;
    const SurfaceCatalog& catalog = SurfaceCatalog::shared();
    const auto sections = SurfacePaletteSection::sections(catalog);
    EXPECT_FALSE(sections.empty()) << "the shipped catalog did not load";
    for (const auto& section : sections) {
        for (const QString& type : section.names) {
            std::optional<json> node = SurfaceComponentSpec::newNode(type, catalog);
            if (!node) {
                ADD_FAILURE() << "no new node for " << type.toStdString();
                continue;
            }
            json page = document("check", {{"type", "Stack"}, {"id", "page"}, {"children", json::array()}});
            (*node)["id"] = SurfaceTree::uniqueId(type, page).toStdString();
            page["root"]["children"].push_back(*node);
            out.push_back({"new " + type.toStdString(), page});
        }
    }
    return out;
}

std::vector<Surface> wrappedGrid()
{
    const json page = document("check", json::parse(R"({"type": "Stack", "id": "page", "children": [
        {"type": "Text", "id": "a", "text": "One"}, {"type": "Card", "id": "b", "title": "Two"}]})"));
    const auto wrapped = SurfaceTree::wrapInGrid({QStringLiteral("a"), QStringLiteral("b")}, page);
    EXPECT_TRUE(wrapped);
    return {{"Grid made by wrapping", wrapped ? wrapped->document : json()}};
}

// The welcome page, and a new project's home page read back from its file as
// the editor reads it.
std::vector<Surface> welcomeSurfaces()
{
    std::vector<Surface> out{{"welcome surface", SurfacePage::welcomeSurface(QStringLiteral("About"))}};
    TestSupport::TempDir folder;
    const QString name = QStringLiteral("My \"Shop\" & 'Co'");
    folder.write(QStringLiteral("index.php"), ProjectManager::templateFiles(name).value(QStringLiteral("index.php")).toUtf8());
    AppProject project{name, QUrl::fromLocalFile(folder.path())};
    const auto home = SurfacePage::readSurface(project, QStringLiteral("index"));
    EXPECT_TRUE(home) << "the new project's home page has no readable surface";
    if (home)
        out.push_back({"new project home page", *home});
    return out;
}

// Pages converted for visual editing, as the editor reads them back.
std::vector<Surface> convertedPages()
{
    std::vector<Surface> out;
    TestSupport::TempDir folder;
    const AppProject project{QStringLiteral("Shop"), QUrl::fromLocalFile(folder.path())};
    for (const QString& page : {QStringLiteral("index"), QStringLiteral("about"), QStringLiteral("été-2")}) {
        folder.write(SurfacePage::pageFileName(page), "<?php echo 'hand-written';");
        SurfacePage::convertForVisualEditing(project, page, project.name);
        const auto surface = SurfacePage::readSurface(project, page);
        EXPECT_TRUE(surface) << page.toStdString();
        if (surface)
            out.push_back({"converted " + page.toStdString(), *surface});
    }
    return out;
}

// Model output rewritten by salvage, where every node kept a type and an id.
std::vector<Surface> salvagedSurfaces()
{
    std::vector<Surface> out;
    for (const SalvageCases::Case& c : SalvageCases::cases())
        if (c.complete)
            out.push_back({std::string("salvaged: ") + c.name,
                           document("salvage", VarnelithCoreModel::salvageSurface(c.node))});
    return out;
}

// What the local-model output pipeline accepts: the reply, its salvage or a
// repair turn's text, each written into a page as it stands.
std::vector<Surface> pipelineOutputs()
{
    std::vector<Surface> out;
    for (const PipelineCases::Case& c : PipelineCases::cases())
        if (c.accepted)
            out.push_back({std::string("accepted: ") + c.name, json::parse(*c.accepted)});
    return out;
}

// The header and footer documents as the site's support library builds them,
// run by the real php with a renderer that prints the document it gets.
std::vector<Surface> siteChrome()
{
    std::vector<Surface> out;
    const char* settings[] = {
        R"({"settings": {"headerEnabled": true, "footerEnabled": true, "brand": "Shop", "logoUrl": "logo.png",
            "logoSize": 32, "navLinks": [{"label": "Home", "page": "index"}, {"label": "About", "page": "about"},
            {"label": "Docs", "kind": "external", "href": "https://example.org", "openInNew": true}, {"label": ""}],
            "footerText": "\u00a9 2026 Shop", "footerLinks": [{"label": "Contact", "page": "contact"}]}})",
        R"({"headerEnabled": true, "footerEnabled": true, "brand": "", "navLinks": [], "footerText": "",
            "footerLinks": []})",
    };
    for (const char* chrome : settings) {
        TestSupport::TempDir site;
        site.write(QStringLiteral("includes/app.php"), ProjectManager::supportLibraryText().toUtf8());
        site.write(QStringLiteral("assets/site-chrome.json"), chrome);
        site.write(QStringLiteral("assets/corvanelle-surface.php"), R"php(<?php
final class CorvanelleSurface {
    public static function render(array $document): string
    {
        return json_encode($document, JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE);
    }
})php");
        const QString script = site.write(
            QStringLiteral("probe.php"),
            "<?php\nrequire_once __DIR__ . '/includes/app.php';\n"
            "echo site_chrome('header'), \"\\n\", site_chrome('footer'), \"\\n\";");
        const auto result = TestSupport::run(TestSupport::phpPath(), {script}, {}, site.path());
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        const QList<QByteArray> lines = result.out.split('\n');
        for (int i = 0; i < 2; ++i) {
            const json doc = json::parse(lines.value(i).toStdString(), nullptr, false);
            EXPECT_TRUE(doc.is_object()) << "php printed: " << result.out.toStdString();
            out.push_back({std::string(i == 0 ? "site header" : "site footer") + " of " + chrome, doc});
        }
    }
    return out;
}

// The dashboard builder over tables × view types × options (64-character
// names, colliding and unusable column names included) and a merged page.
std::vector<Surface> dashboardPages()
{
    std::vector<Surface> out;
    for (const auto& page : DashboardMatrix::pages())
        out.push_back({"data page " + page.name, page.output.surface});
    return out;
}

// The example surface the playbook teaches the system models.
std::vector<Surface> playbookExample()
{
    const json playbook = json::parse(
        TestSupport::readFile(TestSupport::resourcesDir() + QStringLiteral("/varnelith-playbook.json")).toStdString());
    const std::string example = playbook["sections"]["example"].get<std::string>();
    const json document = json::parse(example.substr(example.find('{')), nullptr, false);
    return {{"playbook example", document}};
}

struct Producer {
    const char* name;
    std::vector<Surface> (*surfaces)();
};

// Later writers (the dashboard builder, the salvage of model output) join here.
const Producer producers[] = {
    {"new nodes of every palette type", newNodes},
    {"wrapping in a Grid", wrappedGrid},
    {"welcome surfaces", welcomeSurfaces},
    {"salvage of model output", salvagedSurfaces},
    {"local-model output pipeline", pipelineOutputs},
    {"pages converted for visual editing", convertedPages},
    {"site header and footer", siteChrome},
    {"dashboard builder", dashboardPages},
    {"playbook example", playbookExample},
};

}  // namespace

TEST(CatalogCrossCheck, EverySurfaceTheApplicationWritesIsValid)
{
    ASSERT_FALSE(SurfaceValidator::catalogRules().isEmpty()) << "the shipped catalog did not load";
    for (const Producer& producer : producers) {
        const std::vector<Surface> surfaces = producer.surfaces();
        EXPECT_FALSE(surfaces.empty()) << producer.name;
        for (const Surface& surface : surfaces) {
            const auto problems =
                SurfaceValidator::validateSurfaceJSON(QString::fromStdString(surface.document.dump()));
            ASSERT_TRUE(problems) << producer.name << ": " << surface.name << " is no surface";
            EXPECT_TRUE(problems->isEmpty()) << producer.name << ": " << surface.name << "\n  "
                                             << problems->join(QStringLiteral("\n  ")).toStdString();
        }
    }
}
