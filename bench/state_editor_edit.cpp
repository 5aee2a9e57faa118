// Time one committed edit of the visual editor: the state stores the surface,
// validates it against the component catalog and schedules the save. It runs
// on every commit, on the main thread, so a 500-node page (the validator's
// upper bound) should stay well within one frame (16 ms). A 2,000-node page
// shows the cost of a surface the validator refuses for its size. Then one
// title typed into the inspector of the Editor tab, counting what that edit
// costs every view, the checks of the surface and the save's waits.
#include "BenchOptions.h"
#include "EditorCommitCounts.h"
#include "common/Platform.h"
#include "state/AppState.h"
#include "surface/SurfaceValidator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// Sections of a header, a stack of four cards, text paragraphs and a button,
// until the page holds `total` nodes.
json surfaceOf(int total)
{
    json sections = json::array();
    int count = 1;  // the root
    for (int s = 0; count < total; ++s) {
        const std::string id = "s" + std::to_string(s);
        json kids = json::array();
        ++count;  // the section
        const auto add = [&](json node) {
            if (count < total) {
                kids.push_back(std::move(node));
                ++count;
            }
        };
        add({{"type", "PageHeader"}, {"id", id + "-head"}, {"title", "Section " + id}, {"description", "Figures"}});
        for (int k = 0; k < 4; ++k)
            add({{"type", "Card"}, {"id", id + "-card" + std::to_string(k)}, {"title", "Total"}, {"value", "1,204"}});
        for (int t = 0; t < 6; ++t)
            add({{"type", "Text"}, {"id", id + "-t" + std::to_string(t)}, {"text", "A paragraph of \"text\" & more"}});
        add({{"type", "Button"}, {"id", id + "-go"}, {"label", "Go"}, {"variant", "primary"}});
        sections.push_back({{"type", "Stack"}, {"id", id}, {"gap", "medium"}, {"children", std::move(kids)}});
    }
    return {{"surface", "bench"}, {"root", {{"type", "Stack"}, {"id", "root"}, {"children", std::move(sections)}}}};
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto end = BenchOptions::handle(argc, argv,
            "usage: bench_state_editor_edit\n"
            "\n"
            "Times one committed edit of the visual editor (the state stores the\n"
            "surface, validates it and schedules the save) on pages of 100, 500 and\n"
            "2,000 nodes. Goal: a 500-node page well within one frame (16 ms). Then\n"
            "types a title into the inspector of the Editor tab (offscreen, php beside\n"
            "the program) and counts the views' redraws, the preview's configurations,\n"
            "the surface checks and the save's waits of that one edit. The catalog\n"
            "comes from the resources beside the program.\n"))
        return *end;
    EditorCommitCounts::prepare();
    QApplication app(argc, argv);
    if (SurfaceValidator::catalogRules().isEmpty()) {
        std::fprintf(stderr, "corvanelle.catalog.json not found among the resources (set VARNELITH_RESOURCES)\n");
        return 1;
    }
    AppState state;
    for (const int nodes : {100, 500, 2000}) {
        const json surface = surfaceOf(nodes);
        const int rounds = nodes <= 500 ? 200 : 50;
        std::vector<double> times;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer timer;
            timer.start();
            state.editorSurfaceDidChange(surface);
            times.push_back(timer.nsecsElapsed() / 1e6);
            // The replaced debounce timers go at the next event loop turn.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::sort(times.begin(), times.end());
        const bool saved = state.statusLine().isEmpty();
        std::printf("state_editor_edit: %4d nodes, %3d calls, median %.3f ms, slowest %.3f ms per call (%s)\n", nodes,
                    rounds, times[times.size() / 2], times.back(),
                    saved ? "save scheduled" : qPrintable(state.statusLine().left(80)));
    }
    const std::optional<EditorCommitCounts::Counts> counts = EditorCommitCounts::measure();
    if (!counts)
        return 1;
    EditorCommitCounts::print("state_editor_edit", *counts);
    return 0;
}
