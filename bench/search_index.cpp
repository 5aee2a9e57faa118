// Time what the desktop search's provider does for GetInitialResultSet over
// 10,000 items (500 projects of 20 pages): read the page index file when it
// has changed, and match two terms. The desktop waits for the answer while
// the user types, so either should take well under 50 ms.
#include "BenchOptions.h"
#include "common/JsonFile.h"
#include "state/PageIndexSearch.h"
#include "state/PageIndexStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <cstdio>
#include <vector>

namespace {

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures timed(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto end = BenchOptions::handle(argc, argv,
            "usage: bench_search_index\n"
            "\n"
            "Times what the desktop search's provider does for one query over 10,000\n"
            "items: read the page index file when it has changed since the last query,\n"
            "and match two terms. Goal: well under 50 ms either way.\n"))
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
    qsizetype found = 0;
    // A new reader has read nothing yet: each query reads the file, as after every change.
    const Figures changed = timed(20, [&] {
        PageIndexReader reader(path);
        found = PageIndexSearch::search(reader.items(), terms).size();
    });
    // The provider looks at a file it has read only once it is a moment old:
    // an index the application wrote a while before the user types.
    while (QFileInfo(path).metadataChangeTime().msecsTo(QDateTime::currentDateTime()) < 2500)
        QThread::msleep(100);
    PageIndexReader reader(path);
    reader.items();
    const Figures unchanged = timed(20, [&] { found = PageIndexSearch::search(reader.items(), terms).size(); });
    std::printf("search_index: 10000 items, 2 terms, %lld results\n", static_cast<long long>(found));
    std::printf("  index file changed (read and match)  median %6.1f ms, worst %6.1f ms (goal: under 50 ms)\n",
                changed.median, changed.worst);
    std::printf("  index file unchanged (match)         median %6.1f ms, worst %6.1f ms (goal: under 50 ms)\n",
                unchanged.median, unchanged.worst);
    return 0;
}
