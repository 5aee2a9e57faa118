// The system-model worker's own program: one job per process, started by
// AIWorker::run with the worker switch, the job path and the result path. It
// links the core alone, so a request does not wait for the GUI libraries to
// load before its model call.
#include "ai/AIWorker.h"

#include <QFile>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc >= 4 && std::strcmp(argv[1], AIWorker::workerSwitch) == 0)
        AIWorker::runWorker(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]));
    std::fprintf(stderr, "usage: %s %s JOB RESULT\n", AIWorker::workerProgramName, AIWorker::workerSwitch);
    return 2;
}
