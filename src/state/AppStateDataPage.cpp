#include "state/AppState.h"

QString AppState::buildPageFromRequest(const DesignRequestParser::Request& request)
{
    Q_UNUSED(request);
    return QString();
}
