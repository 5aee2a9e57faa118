// Render time and size of a dashboard page (a list, three key figures, a
// bucketed and a split chart, and a chart over a column of unique names) on
// the project's SQLite database at 1k, 10k and 100k rows, run through php the
// way the local server runs it. Prints milliseconds per render (median of
// five), the page's size and php's own start-up time for comparison. Goal at
// 100k rows: under 200 ms and 200 KB.
#include "BenchOptions.h"
#include "common/Platform.h"
#include "project/PHPRuntime.h"
#include "project/ProjectManager.h"
#include "surface/SurfacePageHelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Creates missing parent folders and truncates the target. If the file cannot be opened, nothing
// is written and nothing is reported.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// Milliseconds of one run; `output` receives what the script printed.
double runMs(const QString& php, const QString& dir, const QString& script, QByteArray* output = nullptr)
{
    // Wall time includes php's own start-up. The wait is capped at 120 s, and a failing run is
    // reported but its time is still returned.
    QProcess process;
    process.setWorkingDirectory(dir);
    const auto start = std::chrono::steady_clock::now();
    process.start(php, {script});
    process.waitForFinished(120000);
    const auto end = std::chrono::steady_clock::now();
    if (process.exitCode() != 0)
        std::fprintf(stderr, "php failed: %s\n", process.readAllStandardError().constData());
    if (output)
        *output = process.readAllStandardOutput();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Sorts five wall times and returns the middle one. When output is given, it ends up holding the
// fifth run's output.
double median(const QString& php, const QString& dir, const QString& script, QByteArray* output = nullptr)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i)
        times.push_back(runMs(php, dir, script, output));
    std::sort(times.begin(), times.end());
    return times[2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto end = BenchOptions::handle(argc, argv,
            "usage: bench_dashboard_render\n"
            "\n"
            "Renders a dashboard page through php on a SQLite table of 1k, 10k and\n"
            "100k rows and prints the median of five renders and the page's size.\n"
            "Uses the php the application would run (beside the program, or the one\n"
            "chosen in the settings) and the component library among the resources\n"
            "beside the program. Goal at 100k rows: under 200 ms and 200 KB.\n"))
        return *end;
    const std::optional<QString> php = PHPRuntime::phpBinaryPath();
    if (!php) {
        std::fprintf(stderr, "no php beside the program or at customPHPPath\n");
        return 1;
    }
    // An empty path means the file was not found among the resources.
    const QString renderer = Platform::resourcePath(QStringLiteral("CorvanelleAssets/corvanelle-surface.php"));
    if (renderer.isEmpty()) {
        std::fprintf(stderr, "corvanelle-surface.php not found among the resources\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString root = dir.path();
    // app.php provides the support library that both index.php and fill.php require.
    write(root + QStringLiteral("/includes/app.php"), ProjectManager::supportLibraryText().toUtf8());
    // Copied by hand: the copy needs its folder, which nothing has made yet.
    QFile library(renderer);
    if (!library.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(renderer));
        return 1;
    }
    write(root + QStringLiteral("/assets/corvanelle-surface.php"), library.readAll());

    // The page concatenates the SQL, read, KPI and chart helpers, then declares one row read of 50
    // orders, three values (count, sum and average of total) and three charts. Inside the page
    // callback the read rows, the values and the chart data are put into the surface tree before
    // it is rendered.
    const QByteArray page =
        "<?php\nrequire_once __DIR__ . '/includes/app.php';\nrequire_once __DIR__ . '/assets/corvanelle-surface.php';\n"
        + (SurfacePageHelpers::sqlHelpers() + SurfacePageHelpers::readHelpers() + SurfacePageHelpers::kpiHelpers()
           + SurfacePageHelpers::chartHelpers())
              .toUtf8()
        + "\n$corvaReads = [['into' => 'grid', 'table' => 'orders', 'limit' => 50, 'order' => 'total:DESC']];\n"
          "$corvaValues = [['into' => 'n', 'table' => 'orders', 'aggregate' => 'count'],"
          " ['into' => 's', 'table' => 'orders', 'aggregate' => 'sum', 'column' => 'total'],"
          " ['into' => 'a', 'table' => 'orders', 'aggregate' => 'avg', 'column' => 'total']];\n"
          "$corvaCharts = [['into' => 'c1', 'table' => 'orders', 'labelColumn' => 'placed', 'valueColumn' => 'total',"
          " 'aggregate' => 'sum', 'bucket' => 'month', 'top' => 0, 'split' => ''],"
          " ['into' => 'c2', 'table' => 'orders', 'labelColumn' => 'placed', 'valueColumn' => 'total',"
          " 'aggregate' => 'avg', 'bucket' => 'week', 'top' => 0, 'split' => 'status'],"
          " ['into' => 'c3', 'table' => 'orders', 'labelColumn' => 'name', 'valueColumn' => 'total',"
          " 'aggregate' => 'sum', 'bucket' => '', 'top' => 0, 'split' => '']];\n"
          "$corvaReadData = corva_read_rows(corva_db(), $corvaReads);\n"
          "$corvaChartData = corva_chart_data(corva_db(), $corvaCharts);\n"
          "$surface = ['surface' => 'bench', 'root' => ['type' => 'Stack', 'id' => 'root', 'children' => ["
          "['type' => 'DataGrid', 'id' => 'grid', 'columns' => [['key' => 'customer'], ['key' => 'total']]],"
          "['type' => 'Card', 'id' => 'n'], ['type' => 'Card', 'id' => 's'], ['type' => 'Card', 'id' => 'a'],"
          "['type' => 'Chart', 'id' => 'c1'], ['type' => 'Chart', 'id' => 'c2'], ['type' => 'Chart', 'id' => 'c3']]]];\n"
          "page('Bench', function () use ($surface, $corvaReads, $corvaReadData, $corvaValues, $corvaChartData) {\n"
          "corva_inject_rows($surface['root'], $corvaReadData, $corvaReads);\n"
          "corva_resolve_kpis($surface['root'], $corvaValues, corva_db());\n"
          "corva_fill_charts($surface['root'], $corvaChartData);\n"
          "echo CorvanelleSurface::container($surface);\n});";
    write(root + QStringLiteral("/index.php"), page);
    // This script does nothing but echo, so its median time measures php's start-up alone.
    write(root + QStringLiteral("/empty.php"), "<?php echo 'x';");

    std::printf("php start-up: %.1f ms\n", median(*php, root, QStringLiteral("empty.php")));
    // have counts rows already inserted. Each pass adds only rows have to rows − 1 to the same
    // table, so it grows 1,000 → 10,000 → 100,000.
    int have = 0;
    // Customer cycles through 997 values and status through 7. Total is (k × 31 mod 1000) / 10,
    // which lies between 0 and 99.9. Placed times are 613 seconds apart.
    for (int rows : {1000, 10000, 100000}) {
        // Every row has a name of its own: the third chart groups by it.
        write(root + QStringLiteral("/fill.php"),
              "<?php require __DIR__ . '/includes/app.php'; $p = db();\n"
              "$p->exec('CREATE TABLE IF NOT EXISTS orders (id INTEGER PRIMARY KEY, name TEXT, customer TEXT, status TEXT, total REAL, placed TEXT)');\n"
              "$p->beginTransaction(); $i = $p->prepare('INSERT INTO orders (name, customer, status, total, placed) VALUES (?, ?, ?, ?, ?)');\n"
              "for ($k = " + QByteArray::number(have) + "; $k < " + QByteArray::number(rows) + "; $k++) "
              "$i->execute(['order ' . $k, 'c' . ($k % 997), 's' . ($k % 7), ($k * 31) % 1000 / 10, date('Y-m-d H:i:s', 1600000000 + $k * 613)]);\n"
              "$p->commit();");
        // The fill runs once and its time is discarded. It is not part of the measured renders.
        runMs(*php, root, QStringLiteral("fill.php"));
        have = rows;
        QByteArray html;
        // The size is the last render's bytes divided by 1024, e.g. 153,600 bytes prints 150.0 KB.
        const double ms = median(*php, root, QStringLiteral("index.php"), &html);
        std::printf("dashboard page, %6d rows: %.1f ms, %.1f KB\n", rows, ms, html.size() / 1024.0);
    }
    return 0;
}
