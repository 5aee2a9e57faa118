/*
 * Turns caught exceptions into status-line text and joins a save notice to a status.
 */
#include "state/StatusText.h"

#include "common/Error.h"

namespace StatusText {

QString errorDescription(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const VarnelithError*>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

QString errorDescription(const std::exception_ptr& error)
{
    try {
        // Rethrowing exposes the stored exception's type; a std::exception goes to the overload
        // above.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorDescription(e);
    } catch (...) {
        // Nothing in this program throws anything else; the line must still say something.
        return QStringLiteral("An unknown error occurred.");
    }
}

QString withNotice(const QString& status, const QString& notice)
{
    // A space joins the two only when both have text.
    if (notice.isEmpty())
        return status;
    if (status.isEmpty())
        return notice;
    return status + QLatin1Char(' ') + notice;
}

}  // namespace StatusText
