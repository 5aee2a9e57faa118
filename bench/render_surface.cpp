// Time the Corvanelle renderer on a 500-node surface, the validator's upper
// bound, so a page that passes validation never renders slowly. Prints the
// time per render and per node (goal: under 10 us per node), and php's own
// processor time per node, which a busy machine does not stretch.
#include "BenchOptions.h"
#include "common/Platform.h"
#include "project/PHPRuntime.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTextStream>

#include <nlohmann/json.hpp>

#include <cstdio>

using nlohmann::json;

namespace {

// 500 nodes of the kinds data pages are made of: sections of a header, four
// key-figure cards, a chart and a 20-row grid, each nested in a stack.
json fiveHundredNodes()
{
    // The root's children. count already includes the root, and every node is counted as it is
    // made, so the total stops at exactly 500.
    json children = json::array();
    int count = 1;  // the root
    // A full section is 15 nodes: the stack, the header, 4 cards, their grid, the chart, the data
    // grid, 6 texts and the button. After 33 sections count is 1 + 33 × 15 = 496, and the 34th
    // section ends at 500 after its header, one card and the grid.
    for (int section = 0; count < 500; ++section) {
        const std::string s = "s" + std::to_string(section);
        json kids = json::array();
        auto add = [&](json node) {
            if (count < 500) {
                kids.push_back(std::move(node));
                ++count;
            }
        };
        ++count;  // the section stack
        add({{"type", "PageHeader"}, {"id", s + "-head"}, {"title", "Section " + s}, {"description", "Live view of the orders table."}});
        json cards = json::array();
        // Cards are counted here directly and stop at 499, so the Grid that holds them still fits
        // at 500.
        for (int k = 0; k < 4 && count < 499; ++k, ++count)
            cards.push_back({{"type", "Card"}, {"id", s + "-kpi" + std::to_string(k)}, {"title", "Total"}, {"value", std::to_string(1000 + k)}});
        add({{"type", "Grid"}, {"id", s + "-kpis"}, {"minimum", "compact"}, {"children", cards}});
        json labels = json::array(), values = json::array(), rows = json::array();
        for (int i = 0; i < 12; ++i) {
            labels.push_back("2024-" + std::to_string(i + 1));
            values.push_back(std::to_string(i * 7 % 13));
        }
        for (int r = 0; r < 20; ++r)
            rows.push_back({{"id", std::to_string(r)}, {"cells", {{"title", "Row & <" + std::to_string(r) + ">"}, {"total", std::to_string(r * 3.5)}}}});
        add({{"type", "Chart"}, {"id", s + "-chart"}, {"label", "Amount"}, {"mark", section % 2 ? "line" : "bar"}, {"x", "Month"}, {"labels", labels}, {"values", values}});
        add({{"type", "DataGrid"}, {"id", s + "-grid"}, {"label", "All"}, {"columns", json::array({{{"key", "title"}, {"label", "Title"}}, {{"key", "total"}, {"label", "Total"}}})}, {"rows", rows}});
        for (int t = 0; t < 6; ++t)
            add({{"type", "Text"}, {"id", s + "-t" + std::to_string(t)}, {"text", "Paragraph with \"quotes\" & ampersands"}});
        add({{"type", "Button"}, {"id", s + "-go"}, {"label", "Go"}, {"variant", "primary"}});
        children.push_back({{"type", "Stack"}, {"id", s}, {"children", kids}});
    }
    return {{"surface", "bench"}, {"root", {{"type", "Stack"}, {"id", "root"}, {"children", children}}}};
}

// Counts a node and, through "children", every node below it. Rows and cells are not nodes, which
// matches how the generator counts.
int nodeCount(const json& node)
{
    int n = 1;
    if (node.contains("children"))
        for (const json& c : node["children"])
            n += nodeCount(c);
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    // When handle returns a value, main exits with it.
    if (const auto end = BenchOptions::handle(argc, argv,
            "usage: bench_render_surface\n"
            "\n"
            "Times the component library's renderer on a 500-node surface (the\n"
            "validator's upper bound) with the php beside the program (or the one\n"
            "chosen in the settings) and the library among the resources beside it.\n"
            "Prints the time per render and per node.\n"))
        return *end;
    QCoreApplication app(argc, argv);
    // Empty when the file is not among the resources.
    const QString renderer = Platform::resourcePath(QStringLiteral("CorvanelleAssets/corvanelle-surface.php"));
    if (renderer.isEmpty()) {
        std::fprintf(stderr, "corvanelle-surface.php not found among the resources\n");
        return 1;
    }
    // The php the application itself would run.
    const QString php = PHPRuntime::phpBinaryPath().value_or(QStringLiteral("php"));
    const json document = fiveHundredNodes();
    const int nodes = nodeCount(document["root"]);
    const int rounds = 40;

    // Decode once (as a page does), then render repeatedly inside one php process.
    const QString code = QStringLiteral(
        "require $argv[1]; $d = json_decode(stream_get_contents(STDIN), true); $n = (int) $argv[2];"
        "$html = CorvanelleSurface::container($d); $cpu = function () { $u = getrusage();"
        " return ($u['ru_utime.tv_sec'] + $u['ru_stime.tv_sec']) * 1e9 + ($u['ru_utime.tv_usec'] + $u['ru_stime.tv_usec']) * 1e3; };"
        "$t = hrtime(true); $c = $cpu();"
        "for ($i = 0; $i < $n; $i++) { $html = CorvanelleSurface::container($d); }"
        "printf('%d %d %d', (hrtime(true) - $t) / $n, strlen($html), ($cpu() - $c) / $n);");
    // The script renders once untimed, then times `rounds` renders by wall clock and by user plus
    // system time from getrusage. It prints three integers: nanoseconds per render, the HTML
    // length and processor nanoseconds per render.
    QProcess process;
    // The arguments after -- reach the script as $argv[1] (the renderer) and $argv[2] (the round
    // count).
    process.start(php, {QStringLiteral("-r"), code, QStringLiteral("--"), renderer, QString::number(rounds)});
    process.write(QByteArray::fromStdString(document.dump()));
    // Closing stdin ends the input, so stream_get_contents returns the document.
    process.closeWriteChannel();
    // Waits up to 300000 ms, that is five minutes.
    if (!process.waitForFinished(300000) || process.exitCode() != 0) {
        std::fprintf(stderr, "php failed: %s\n", process.readAllStandardError().constData());
        return 1;
    }
    const QStringList parts = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char(' '));
    const double nsPerRender = parts.value(0).toDouble();
    const double cpuNsPerRender = parts.value(2).toDouble();
    std::printf("render_surface: %d nodes, %d rounds, %.2f ms per render, %lld bytes of HTML\n", nodes, rounds,
                nsPerRender / 1e6, parts.value(1).toLongLong());
    // 2,000,000 ns per render / 1e3 / 500 nodes gives 4.00 us per node.
    std::printf("  per node %6.2f us (goal: under 10 us; php's processor time %.2f us)\n", nsPerRender / 1e3 / nodes,
                cpuNsPerRender / 1e3 / nodes);
    return 0;
}
