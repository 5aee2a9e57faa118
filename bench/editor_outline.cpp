// Time the outline's visible rows and a full refresh of its widget (rows
// recomputed, the pane laid out and painted) on pages of 500 and 2,000
// nodes, and the inspector's form for one node of such a page: its
// derivation alone, and a refresh of its widget after the node changed
// (rows kept by identity, laid out and painted). Goal: 2,000 nodes within
// one frame (16 ms). Processor time of this process, so other work on the
// machine does not inflate the figures. Then one title typed into the
// inspector of the Editor tab, counting the redraws of every view it causes.
#include "BenchOptions.h"
#include "EditorCommitCounts.h"
#include "surface/SurfaceCatalog.h"
#include "ui/editor/SurfaceOutlineModel.h"
#include "ui/editor/SurfaceOutlineView.h"
#include "ui/editor/inspector/SurfaceInspectorView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>

namespace {

// Sections of cards of texts and buttons, nested like generated pages.
nlohmann::json page(int nodes)
{
    nlohmann::json root = {{"type", "Stack"}, {"id", "page"}, {"children", nlohmann::json::array()}};
    int made = 0;
    for (int s = 0; made < nodes; ++s) {
        nlohmann::json section = {{"type", "Stack"}, {"id", "section-" + std::to_string(s)}, {"children", nlohmann::json::array()}};
        ++made;
        for (int c = 0; c < 6 && made < nodes; ++c) {
            nlohmann::json card = {{"type", "Card"}, {"id", "card-" + std::to_string(made)}, {"title", "A card title"},
                                   {"children", nlohmann::json::array()}};
            ++made;
            for (int t = 0; t < 4 && made < nodes; ++t, ++made)
                card["children"].push_back({{"type", t % 2 ? "Button" : "Text"}, {"id", "n-" + std::to_string(made)},
                                            {"text", "Some text of a generated page"}});
            section["children"].push_back(std::move(card));
        }
        root["children"].push_back(std::move(section));
    }
    return {{"surface", "main"}, {"root", std::move(root)}};
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto end = BenchOptions::handle(argc, argv,
            "usage: bench_editor_outline\n"
            "\n"
            "Times the outline's visible rows, a full refresh of its widget and the\n"
            "inspector's form for one node, on pages of 500 and 2,000 nodes (processor\n"
            "time of this process). Goal: 2,000 nodes within one frame (16 ms).\n"
            "Then types a title into the inspector of the Editor tab (php beside the\n"
            "program) and counts the views' redraws that one edit costs. Draws\n"
            "offscreen; the catalog comes from the resources beside the program.\n"))
        return *end;
    EditorCommitCounts::prepare();
    QApplication app(argc, argv);
    for (const int nodes : {500, 2000}) {
        nlohmann::json surface = page(nodes);
        QSet<QString> selected = {QStringLiteral("card-2")};
        std::optional<QString> hovered;
        SurfaceOutlineModel::Inputs inputs{Binding<nlohmann::json>::over(surface), Binding<QSet<QString>>::over(selected),
                                           Binding<std::optional<QString>>::over(hovered), false, [] {}};
        SurfaceOutlineModel model(inputs, SurfaceCatalog::shared());
        const int rounds = 50;
        std::clock_t start = std::clock();
        size_t rows = 0;
        for (int i = 0; i < rounds; ++i)
            rows += model.visibleRows().size();
        const double rowsMs = 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC / rounds;

        SurfaceOutlineView view(inputs);
        view.resize(280, 900);
        QImage image(280, 900, QImage::Format_ARGB32_Premultiplied);
        start = std::clock();
        for (int i = 0; i < rounds; ++i) {
            view.refresh();
            QPainter painter(&image);
            view.render(&painter);
        }
        const double refreshMs = 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC / rounds;
        std::printf("outline of %d nodes (%zu rows): visibleRows %.3f ms, refresh and paint %.3f ms (goal < 16 ms)\n",
                    nodes, rows / rounds, rowsMs, refreshMs);

        // The page's last card, as after clicking it in the outline.
        for (const SurfaceTree::OutlineRow& row : SurfaceTree::rows(surface))
            if (row.node.value("type", "") == "Card")
                selected = {row.id};
        SurfaceInspectorModel::Inputs inspectorInputs{Binding<nlohmann::json>::over(surface),
                                                      Binding<QSet<QString>>::over(selected), {}, {}, {}, [] {}};
        const SurfaceInspectorModel inspectorModel(inspectorInputs, SurfaceCatalog::shared());
        start = std::clock();
        size_t sections = 0;
        for (int i = 0; i < rounds; ++i)
            sections += inspectorModel.singleNodeForm()->sections.size();
        const double deriveMs = 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC / rounds;

        SurfaceInspectorView inspector(inspectorInputs);
        inspector.resize(330, 900);
        QImage column(330, 900, QImage::Format_ARGB32_Premultiplied);
        // What a commit leaves: a new document with the node's title changed, and back.
        nlohmann::json other = SurfaceTree::updateNode(*SurfaceTree::path(*selected.begin(), surface), surface,
                                                       [](nlohmann::json& node) { node["title"] = "Another title"; });
        start = std::clock();
        for (int i = 0; i < rounds; ++i) {
            surface.swap(other);
            inspector.refresh();
            QPainter painter(&column);
            inspector.render(&painter);
        }
        const double inspectorMs = 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC / rounds;
        std::printf("inspector of a card among %d nodes (%zu sections): derivation %.3f ms, refresh and paint %.3f ms "
                    "(goal < 16 ms)\n",
                    nodes, sections / rounds, deriveMs, inspectorMs);
    }
    const std::optional<EditorCommitCounts::Counts> counts = EditorCommitCounts::measure();
    if (!counts)
        return 1;
    EditorCommitCounts::print("editor_outline", *counts);
    return 0;
}
