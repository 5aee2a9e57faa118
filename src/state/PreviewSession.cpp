/*
 * Keeps the tokens that tell previews to reload or swap their surface, and the generated view
 * expected after a data page was written; each setter signals only a real change. checkExpectation
 * lets a preview that failed its selector check on the expected page reload once, then gives a
 * message; the expectRefreshed flag it sets tells the first failure from the second.
 */
#include "state/PreviewSession.h"

namespace {
// Observers hear only of real changes.
template <typename T, typename Signal>
void assign(PreviewSession* self, T& field, const T& value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    emit(self->*signal)();
}
}  // namespace

PreviewSession::PreviewSession(QObject* parent) : QObject(parent) {}

void PreviewSession::setReloadID(const QUuid& value)
{
    assign(this, m_reloadID, value, &PreviewSession::reloadIDChanged);
}

void PreviewSession::setSurfaceRefreshID(const QUuid& value)
{
    assign(this, m_surfaceRefreshID, value, &PreviewSession::surfaceRefreshIDChanged);
}

void PreviewSession::setExpectSlug(const std::optional<QString>& value)
{
    assign(this, m_expectSlug, value, &PreviewSession::expectSlugChanged);
}

void PreviewSession::setExpectSelectors(const QStringList& value)
{
    assign(this, m_expectSelectors, value, &PreviewSession::expectSelectorsChanged);
}

void PreviewSession::setExpectRefreshed(bool value)
{
    assign(this, m_expectRefreshed, value, &PreviewSession::expectRefreshedChanged);
}

PreviewSession::ExpectationOutcome PreviewSession::checkExpectation(const QString& page)
{
    using Kind = ExpectationOutcome::Kind;
    // Something is expected only when a slug is set, the page is that slug and selectors are
    // listed; for example, expectSlug "orders" with page "index" gives nothing.
    if (!m_expectSlug || page != *m_expectSlug || m_expectSelectors.isEmpty())
        return {Kind::nothing, {}};
    if (m_expectRefreshed)
        return {Kind::message,
                QStringLiteral("The generated view still isn’t rendering — regenerate “%1” from the Database tab.")
                    .arg(*m_expectSlug)};
    setExpectRefreshed(true);
    return {Kind::reload, {}};
}
