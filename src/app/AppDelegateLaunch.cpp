/*
 * Polls the desktop snapshot on the animation clock until a main window is on screen, then shows
 * the launch animation at most once per run. poll reschedules itself every pollIntervalMs and
 * carries a look counter, which stops advancing while the hold answers true. The static
 * didShowLaunchAnimation flag is checked before the wait and again in the callback, so overlapping
 * start-ups show it once.
 */
#include "app/AppDelegate.h"

#include "ui/animation/AnimationClock.h"
#include "ui/launch/DesktopSnapshot.h"
#include "ui/launch/QuorvexLaunchAnimationWindowController.h"

namespace {

const int pollIntervalMs = 50;
const int lastPoll = 99; // 100 looks, about 5 s
const int settleMs = 100;
const int minimumSide = 200;

bool mainWindowOnScreen()
{
    for (const DesktopSnapshot::Window& window : DesktopSnapshot::current().windows)
        if (window.visible && window.frame.width() > minimumSide && window.frame.height() > minimumSide)
            return true;
    return false;
}

void poll(int counter, std::function<void()> done, std::function<bool()> hold)
{
    AnimationClock& clock = AnimationClock::current();
    // While held, the same counter is passed on, so held looks never use up the 100; a hold that
    // stays true keeps polling with no end.
    if (hold && hold()) {
        clock.after(pollIntervalMs, [counter, done = std::move(done), hold = std::move(hold)]() mutable {
            poll(counter, std::move(done), std::move(hold));
        });
        return;
    }
    if (mainWindowOnScreen()) {
        // Give the window a moment to draw before the animation covers it.
        clock.after(settleMs, std::move(done));
        return;
    }
    clock.after(pollIntervalMs, [counter, done = std::move(done), hold = std::move(hold)]() mutable {
        // The limit is tested inside the delayed callback, so after the hundredth empty look done
        // runs one interval later, with no settle delay.
        if (counter == lastPoll)
            done();
        else
            poll(counter + 1, std::move(done), std::move(hold));
    });
}

}  // namespace

bool AppDelegate::didShowLaunchAnimation = false;

void AppDelegate::waitForMainWindow(std::function<void()> done, std::function<bool()> hold)
{
    poll(0, std::move(done), std::move(hold));
}

void AppDelegate::startLaunchSequence()
{
    if (didShowLaunchAnimation)
        return;
    DesktopSnapshot::trackActiveMainWindow();
    waitForMainWindow([] {
        // Asked again: another start-up may have shown it during the wait.
        if (didShowLaunchAnimation)
            return;
        didShowLaunchAnimation = true;
        QuorvexLaunchAnimationWindowController::shared().show([] {});
    }, m_launchHold);
}
