/*
 * Defines the logging categories that Logging.h declares, one per folder; QtWarningMsg turns on
 * warnings and worse by default and leaves debug and info off until a logging rule turns them on.
 */
#include "common/Logging.h"

Q_LOGGING_CATEGORY(lcCommon, "varnelith.common", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSurface, "varnelith.surface", QtWarningMsg)
Q_LOGGING_CATEGORY(lcProject, "varnelith.project", QtWarningMsg)
Q_LOGGING_CATEGORY(lcData, "varnelith.data", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAI, "varnelith.ai", QtWarningMsg)
Q_LOGGING_CATEGORY(lcState, "varnelith.state", QtWarningMsg)
Q_LOGGING_CATEGORY(lcApp, "varnelith.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUI, "varnelith.ui", QtWarningMsg)
Q_LOGGING_CATEGORY(lcServices, "varnelith.services", QtWarningMsg)
