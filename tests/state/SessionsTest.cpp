/*
 * Tests EditorSession's debounced save and what reset clears, then PreviewSession's expectation
 * checks and change notifications. The editor fixture starts a clock in SetUp and installs a flush
 * callback that records each flushed page with its elapsed time. With that record, tests can
 * assert how many saves fired, for which page and how late.
 */
#include "state/EditorSession.h"
#include "state/PreviewSession.h"
#include "support/EventMarks.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One call of the flush callback: the page, and the milliseconds since SetUp.
struct Flush {
    QString page;
    qint64 atMs;
};

class EditorSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::ensureCoreApplication();
        clock.start();
        session.setOnFlush([this](const QString& page) { flushes.push_back({page, clock.elapsed()}); });
    }
    EditorSession session;
    QElapsedTimer clock;
    std::vector<Flush> flushes;
};

}  // namespace

TEST_F(EditorSessionTest, EditsCloserThanTheDelaySaveOnceForTheLastPage)
{
    // Calls 200 ms apart each restart the delay, so only the last page, "c", is flushed.
    session.scheduleSave("a");
    QTest::qWait(200);
    session.scheduleSave("b");
    QTest::qWait(200);
    const qint64 lastCall = clock.elapsed();
    session.scheduleSave("c");
    // Made right after the last call, so its wait spans saveDelayMs from there.
    const TestSupport::TimerMark pastLast(EditorSession::saveDelayMs);
    EXPECT_TRUE(session.hasPendingSave());
    ASSERT_TRUE(pastLast.wait());
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(flushes[0].page, "c");
    // At least 450 ms after "c" fits only a delay restarted by that call, not one counted from "a"
    // 400 ms earlier.
    EXPECT_GE(flushes[0].atMs - lastCall, 450);
    EXPECT_FALSE(session.hasPendingSave());
    EXPECT_FALSE(session.hasScheduledSave());
    // Once flushed there is nothing left to take.
    EXPECT_EQ(session.takePendingSave(), std::nullopt);
}

TEST_F(EditorSessionTest, TakenOrResetSavesNeverFlush)
{
    session.scheduleSave("home");
    EXPECT_EQ(session.takePendingSave(), QString("home"));
    EXPECT_FALSE(session.hasPendingSave());
    EXPECT_EQ(session.pendingPage(), QString("home"));  // stays set

    session.setSurface(nlohmann::json{{"surface", "x"}});
    session.setSurfacePage(QString("about"));
    session.setBoundIds({"grid"});
    session.scheduleSave("about");
    // reset() must stop the scheduled save and clear the surface, page, bound ids and pending
    // page, while keeping the flush callback.
    session.reset();
    ASSERT_TRUE(TestSupport::TimerMark(EditorSession::saveDelayMs).wait());
    EXPECT_TRUE(flushes.empty());
    EXPECT_TRUE(session.hasOnFlush());
    EXPECT_FALSE(session.surface());
    EXPECT_FALSE(session.surfacePage());
    EXPECT_TRUE(session.boundIds().isEmpty());
    EXPECT_FALSE(session.pendingPage());
}

// setSurface emits on every call, setSurfacePage only when the value changes, and clearing the
// callback counts as one change.
TEST_F(EditorSessionTest, Notifications)
{
    QSignalSpy surface(&session, &EditorSession::surfaceChanged);
    QSignalSpy page(&session, &EditorSession::surfacePageChanged);
    QSignalSpy flush(&session, &EditorSession::onFlushChanged);
    const nlohmann::json doc{{"surface", "s"}};
    session.setSurface(doc);
    session.setSurface(doc);  // the surface notifies on every assignment
    session.setSurfacePage(QString("p"));
    session.setSurfacePage(QString("p"));
    session.setOnFlush(nullptr);
    EXPECT_EQ(surface.count(), 2);
    EXPECT_EQ(page.count(), 1);
    EXPECT_EQ(flush.count(), 1);
}

// checkExpectation answers nothing until a slug and selectors are armed, and nothing for any other
// slug. The first check for the armed slug asks for a reload and marks it refreshed; the later
// ones return the regenerate message.
TEST(PreviewSession, ExpectationStates)
{
    using Kind = PreviewSession::ExpectationOutcome::Kind;
    PreviewSession session;
    EXPECT_EQ(session.checkExpectation("sales").kind, Kind::nothing);  // nothing armed

    session.setExpectSlug(QString("sales"));
    session.setExpectSelectors({"[data-corva-id=\"g\"]", "[data-corva-id=\"c\"]"});
    EXPECT_EQ(session.checkExpectation("other").kind, Kind::nothing);
    EXPECT_EQ(session.checkExpectation("sales").kind, Kind::reload);
    EXPECT_TRUE(session.expectRefreshed());
    const QString message = QStringLiteral(
        "The generated view still isn’t rendering — regenerate “sales” from the Database tab.");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(session.checkExpectation("sales"), (PreviewSession::ExpectationOutcome{Kind::message, message}));
    EXPECT_EQ(session.checkExpectation("other").kind, Kind::nothing);

    // Empty selectors disarm the expectation even though the slug is still set.
    session.setExpectSelectors({});
    EXPECT_EQ(session.checkExpectation("sales").kind, Kind::nothing);
}

TEST(PreviewSession, NotifiesOnlyOnChange)
{
    PreviewSession session;
    QSignalSpy reload(&session, &PreviewSession::reloadIDChanged);
    QSignalSpy selectors(&session, &PreviewSession::expectSelectorsChanged);
    // Setting the current reload id emits nothing, while requestReload changes the id and emits
    // once.
    session.setReloadID(session.reloadID());
    EXPECT_EQ(reload.count(), 0);
    session.requestReload();
    EXPECT_EQ(reload.count(), 1);
    session.setExpectSelectors({"#a"});
    session.setExpectSelectors({"#a"});
    EXPECT_EQ(selectors.count(), 1);
    EXPECT_NE(session.reloadID(), session.surfaceRefreshID());
}
