// Time the database tab's "Regenerate": 50 pages reading one 64-column table,
// each with six extra rows, generated, merged, validated and written on the
// main thread. It blocks the window while it runs, so a page should take well
// under 100 ms.
#include "BenchOptions.h"
#include "data/DatabaseSchema.h"
#include "data/PageDesign.h"
#include "project/AppProject.h"
#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "surface/SurfaceValidator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

constexpr int pageCount = 50;
constexpr int columnCount = 64;

// Gives the table 64 fields named c0 to c63 whose types cycle through the eight listed, so c10
// takes types[2], a date. Only c0 has the third member set to true.
DatabaseSchema::Table wideTable(const QString& name)
{
    using FT = DatabaseSchema::FieldType;
    const FT types[] = {FT::text, FT::number, FT::date, FT::boolean, FT::datetime, FT::number, FT::text, FT::number};
    DatabaseSchema::Table table{name, {}, std::nullopt, std::nullopt, std::nullopt};
    for (int i = 0; i < columnCount; ++i)
        table.fields << DatabaseSchema::Field{QStringLiteral("c%1").arg(i), types[i % 8], i == 0};
    return table;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto end = BenchOptions::handle(argc, argv,
            "usage: bench_state_regenerate\n"
            "\n"
            "Times the database tab's Regenerate: 50 pages of one 64-column table, six\n"
            "extra rows each, generated, merged, validated and written. Goal: well\n"
            "under 100 ms a page. The catalog comes from the resources beside the\n"
            "program.\n"))
        return *end;
    QCoreApplication app(argc, argv);
    // An empty rule list means the catalog was not found among the resources, and the bench stops
    // with 1 rather than time validation without it.
    if (SurfaceValidator::catalogRules().isEmpty()) {
        std::fprintf(stderr, "corvanelle.catalog.json not found among the resources (set VARNELITH_RESOURCES)\n");
        return 1;
    }
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir(folder.path()).mkpath(QStringLiteral("assets")))
        return 1;
    const AppProject project{QStringLiteral("Bench"), QUrl::fromLocalFile(folder.path())};

    DatabaseSchema schema;
    // A second table gives the extra rows something other than metrics to read.
    schema.tables << wideTable(QStringLiteral("metrics")) << wideTable(QStringLiteral("events"));
    schema.save(project);

    AppState state;
    DesignFlow& flow = state.design();
    flow.setProjectDatabase(schema);
    const QString views[] = {QStringLiteral("table"), QStringLiteral("charts"), QStringLiteral("dashboard"),
                             QStringLiteral("editor")};
    QMap<QString, PageDesign> designs;
    QMap<QString, QList<PageDesign>> rows;
    for (int p = 0; p < pageCount; ++p) {
        const QString slug = QStringLiteral("page%1").arg(p, 2, 10, QLatin1Char('0'));
        // The main view cycles with p % 4, so page05 gets charts and page07 gets editor.
        designs.insert(slug, PageDesign{QStringLiteral("metrics"), views[p % 4], std::nullopt, std::nullopt});
        QList<PageDesign> extras;
        for (int r = 0; r < DesignFlow::maxExtraRows; ++r)
            extras << PageDesign{r % 2 ? QStringLiteral("events") : QStringLiteral("metrics"),
                                 r % 3 ? QStringLiteral("table") : QStringLiteral("charts"), std::nullopt,
                                 std::nullopt};
        rows.insert(slug, extras);
    }
    flow.setPageDesigns(designs);
    flow.setPageExtraDesigns(rows);

    // The forced pass runs second, over the pages the first pass has already written.
    for (const bool force : {false, true}) {
        QElapsedTimer timer;
        timer.start();
        flow.regeneratePages(project, QStringLiteral("metrics"), force);
        // The whole call divided by pageCount (50) gives the per-page figure that is printed.
        const double ms = timer.nsecsElapsed() / 1e6;
        std::printf("state_regenerate: %d pages x %d columns, 6 extra rows each%s: %.1f ms per page (%s)\n", pageCount,
                    columnCount, force ? ", forced editable" : "", ms / pageCount,
                    state.statusLine().isEmpty() ? "all written" : qPrintable(state.statusLine().left(80)));
    }
    return 0;
}
