#include "ai/AIWorker.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstring>

int main(int argc, char* argv[])
{
    // Worker mode runs none of the application's start-up, so it is chosen
    // before any Qt object exists.
    if (argc >= 4 && std::strcmp(argv[1], AIWorker::workerSwitch) == 0)
        AIWorker::runWorker(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]));

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Varnelith"));
    QCoreApplication::setOrganizationName(QStringLiteral("Varnelith"));
    QTextStream(stdout) << "Varnelith " << VARNELITH_VERSION << '\n';
    return 0;
}
