// Time what the desktop search's provider does for GetInitialResultSet:
// read the page index file and match two terms, over 10,000 items (500
// projects of 20 pages). The desktop waits for the answer while the user
// types, so it should take well under 50 ms.
#include "BenchOptions.h"
#include "common/JsonFile.h"
#include "state/PageIndexSearch.h"
#include "state/PageIndexStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (const auto end = BenchOptions::handle(argc, argv,
            "usage: bench_search_index\n"
            "\n"
            "Times what the desktop search's provider does for one query: read the\n"
            "page index file and match two terms over 10,000 items. Goal: well under\n"
            "50 ms.\n"))
        return *end;
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page-index.json"));
    // Written in one go, as the application's last write leaves it.
    nlohmann::json index = nlohmann::json::object();
    for (int p = 0; p < 500; ++p) {
        const std::string project = "Project " + std::to_string(p);
        for (int g = 0; g < 20; ++g) {
            const std::string page = "page-" + std::to_string(g);
            const std::string description =
                g % 4 == 0 ? "table of the orders table in " + project : "Dynamic page in " + project;
            index[project + "/" + page] = {{"domain", "com.varnelith.page/" + project},
                                           {"title", page},
                                           {"description", description},
                                           {"keywords", {"Varnelith", project, page}}};
        }
    }
    if (!JsonFile::write(path, index)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return 1;
    }
    const QStringList terms{QStringLiteral("orders"), QStringLiteral("project 4")};
    std::vector<double> times;
    qsizetype found = 0;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        found = PageIndexSearch::search(PageIndexStore::read(path).values(), terms).size();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("GetInitialResultSet, 2 terms, 10000 items: median %.1f ms, worst %.1f ms (%lld results; goal < 50 ms)\n",
                times[times.size() / 2], times.back(), static_cast<long long>(found));
    return 0;
}
