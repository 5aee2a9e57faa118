/*
 * Turns a picked search identifier into a page selection in the application's state. parse splits
 * the identifier, and open either acts at once or waits for the server's check. openListed finds
 * the named project and, when it is not active, makes it current and selects the page once that
 * has settled. selectAndShow selects the page and runs the workspace's show action when one is
 * installed.
 */
#include "app/SpotlightContinuation.h"

#include "state/AppState.h"
#include "state/ServerFlow.h"
#include "state/StateAsync.h"

std::optional<SpotlightContinuation::Target> SpotlightContinuation::parse(const QString& identifier)
{
    // E.g. "shop/blog/post" gives project "shop/blog" and slug "post"; "/post" gives slug "post"
    // with no project; "//" gives none.
    QStringList pieces = identifier.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    Target target;
    target.slug = pieces.takeLast();
    if (!pieces.isEmpty())
        target.project = pieces.join(QLatin1Char('/'));
    return target;
}

void SpotlightContinuation::open(AppState& state, const QString& identifier)
{
    const std::optional<Target> target = parse(identifier);
    if (!target)
        return;
    if (!target->project) {
        selectAndShow(state, target->slug);
        return;
    }
    if (state.server().phpChecked()) {
        openListed(state, *target);
        return;
    }
    // phpChecked is set before the start-up lists and opens the projects, in
    // the same call: the queued delivery comes after all of it.
    QObject::connect(
        &state.server(), &ServerFlow::phpCheckedChanged, &state,
        [&state, target = *target] {
            if (state.server().phpChecked())
                openListed(state, target);
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void SpotlightContinuation::openListed(AppState& state, const Target& target)
{
    const std::optional<AppProject>& active = state.activeProject();
    if (active && active->name == *target.project) {
        selectAndShow(state, target.slug);
        return;
    }
    // A project name that matches no listed project leaves the loop and does nothing.
    for (const AppProject& project : state.projects()) {
        if (project.name != *target.project)
            continue;
        // The target is copied into the lambda so it stays valid whenever the future settles.
        StateAsync::whenSettled(&state, state.makeProjectCurrent(project),
                                [&state, target](QFuture<void>) {
                                    // The user may have opened another project meanwhile.
                                    const std::optional<AppProject>& open = state.activeProject();
                                    if (open && open->name == *target.project)
                                        selectAndShow(state, target.slug);
                                });
        return;
    }
}

void SpotlightContinuation::selectAndShow(AppState& state, const QString& slug)
{
    state.selectPage(slug);
    if (const std::function<void()> show = state.showPreviewInWorkspace())
        show();
}
