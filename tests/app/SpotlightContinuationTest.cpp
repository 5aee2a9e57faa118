/*
 * Covers Spotlight continuations, from turning an identifier into an optional project and a slug
 * to opening the picked page through the main window's content view. The fixture makes Blog and
 * Shop with two pages each and swaps the workspace's show-preview action for a counter, so each
 * case can check how often the preview came forward. Picks are tried after the server runs and
 * also while the php check is still under way, when a pick naming a project is held until the
 * project list exists and then runs once.
 */
#include "ShellFixture.h"

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/SpotlightContinuation.h"

namespace {

// Two projects with an "about" page each; Blog (the first) opens at start.
class SpotlightContinuationTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        for (const QString& name : {QStringLiteral("Blog"), QStringLiteral("Shop")}) {
            const AppProject project = makeProject(name);
            ProjectManager::addPage(QStringLiteral("about"), project);
            // The second page differs per project, Blog's "posts" against Shop's "cart", so a bare
            // "cart" names a page only Shop has.
            ProjectManager::addPage(name == QStringLiteral("Blog") ? QStringLiteral("posts") : QStringLiteral("cart"),
                                    project);
        }
        // Each call of the action bumps the counter, so a test tells a pick that brought the
        // preview forward from one that did nothing.
        state->setShowPreviewInWorkspace([this] { ++previewShown; });
    }

    // An empty string stands for no active project, so the comparisons also work before the
    // project list is loaded.
    QString active() const { return state->activeProject() ? state->activeProject()->name : QString(); }

    int previewShown = 0;
};

}  // namespace

TEST_F(SpotlightContinuationTest, IdentifierSplitsIntoProjectAndSlug)
{
    struct Case {
        const char* identifier;
        std::optional<QString> project;  // nullopt twice: no target at all
        std::optional<QString> slug;
    };
    // The rows show the rule: empty segments between slashes are dropped, the last segment is the
    // slug and the rest, rejoined with single slashes, is the project; "/Blog//about" gives Blog
    // and about, "My/Site/about" gives My/Site, and "//" gives no target.
    const Case cases[] = {
        {"about", std::nullopt, QStringLiteral("about")},
        {"about/", std::nullopt, QStringLiteral("about")},
        {"", std::nullopt, std::nullopt},
        {"//", std::nullopt, std::nullopt},
        {"a//b/", QStringLiteral("a"), QStringLiteral("b")},
        {"Blog/about", QStringLiteral("Blog"), QStringLiteral("about")},
        {"/Blog//about", QStringLiteral("Blog"), QStringLiteral("about")},
        {"My/Site/about", QStringLiteral("My/Site"), QStringLiteral("about")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        const std::optional<SpotlightContinuation::Target> target =
            SpotlightContinuation::parse(QString::fromUtf8(c.identifier));
        // ASSERT ends the test on a mismatch, so the dereferences below never run on an empty
        // target.
        ASSERT_EQ(target.has_value(), c.slug.has_value());
        if (!target)
            continue;
        EXPECT_EQ(target->project, c.project);
        EXPECT_EQ(target->slug, *c.slug);
    }
}

TEST_F(SpotlightContinuationTest, PickedItemsOpenTheirPage)
{
    MainWindow* window = app->openMainWindow();
    ASSERT_TRUE(phpChecked());
    ASSERT_TRUE(serverRunning());
    ASSERT_EQ(active(), QStringLiteral("Blog"));

    struct Case {
        const char* identifier;
        const char* project;  // active afterwards
        const char* page;     // current afterwards
        int previewShown;
    };
    // A project prefix naming no listed project ("Gone") or an identifier that parses to nothing
    // leaves Blog's index and shows no preview, while "Shop/…" rows switch the active project.
    const Case cases[] = {
        {"about", "Blog", "about", 1},
        {"about/", "Blog", "about", 1},
        {"posts", "Blog", "posts", 1},
        // A bare slug the project lacks selects nothing; the preview still comes forward.
        {"cart", "Blog", "index", 1},
        {"", "Blog", "index", 0},
        {"//", "Blog", "index", 0},
        {"a//b/", "Blog", "index", 0},
        {"Blog/about", "Blog", "about", 1},
        {"Gone/about", "Blog", "index", 0},
        {"Shop/about", "Shop", "about", 1},
        {"Shop/cart", "Shop", "cart", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        // Every row starts from Blog's home page.
        if (active() != QStringLiteral("Blog")) {
            // Switching back takes the same steps as a project switch: make Blog active, open it
            // and start its server, waiting up to a minute so the next row sees it served.
            state->setActiveProject(state->projects().first());
            state->openProject(state->projects().first());
            QFuture<void> started = state->startServer();
            ASSERT_TRUE(QTest::qWaitFor([&] { return started.isFinished(); }, 60000));
        }
        state->selectPage(QStringLiteral("index"));
        ASSERT_EQ(state->currentPage(), QStringLiteral("index"));
        previewShown = 0;

        window->contentView()->openSpotlightPage(QString::fromUtf8(c.identifier));
        if (c.previewShown > 0) {
            // Only rows expecting a preview wait for it; the others go straight to the checks
            // below.
            ASSERT_TRUE(QTest::qWaitFor([&] { return previewShown >= c.previewShown; }, 60000));
        }
        // Queued events run before the checks, so a row expecting no preview has had its chance to
        // show one anyway.
        QCoreApplication::processEvents();
        EXPECT_EQ(active(), QString::fromUtf8(c.project));
        EXPECT_EQ(state->currentPage(), QString::fromUtf8(c.page));
        EXPECT_EQ(previewShown, c.previewShown);
        if (QString::fromUtf8(c.project) == QStringLiteral("Shop")) {
            // Made current the way the project list does it: its own server runs.
            EXPECT_TRUE(state->server().serverRunning());
            EXPECT_TRUE(state->pages().contains(QStringLiteral("cart")));
        }
    }
}

TEST_F(SpotlightContinuationTest, PickedDuringThePhpCheckWaitsForTheProjectList)
{
    MainWindow* window = app->openMainWindow();
    // The php check is still running, so the held pick cannot yet find Shop and nothing is active.
    ASSERT_EQ(window->contentView()->face(), ContentFace::checkingPHP);
    window->contentView()->openSpotlightPage(QStringLiteral("Shop/about"));
    EXPECT_EQ(previewShown, 0);
    EXPECT_FALSE(state->activeProject().has_value());

    // Once the check ends and the list appears, the held pick makes Shop active, opens about,
    // starts Shop's server and brings the preview forward.
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewShown > 0; }, 60000));
    EXPECT_EQ(active(), QStringLiteral("Shop"));
    EXPECT_EQ(state->currentPage(), QStringLiteral("about"));
    EXPECT_EQ(previewShown, 1);
    EXPECT_TRUE(state->server().serverRunning());

    // It ran once: a later check change does not run it again.
    state->selectPage(QStringLiteral("index"));
    // Turning the flag off and on again would rerun a continuation still waiting on it; the
    // unchanged page and count show it was dropped after its single run.
    state->server().setPhpChecked(false);
    state->server().setPhpChecked(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(state->currentPage(), QStringLiteral("index"));
    EXPECT_EQ(previewShown, 1);
}

TEST_F(SpotlightContinuationTest, BareSlugDuringThePhpCheckGoesToSelectPageAtOnce)
{
    MainWindow* window = app->openMainWindow();
    ASSERT_EQ(window->contentView()->face(), ContentFace::checkingPHP);
    // Nothing is listed yet: the slug is no page, but the preview comes forward.
    window->contentView()->openSpotlightPage(QStringLiteral("about"));
    // A bare slug needs no project list, so the preview comes forward at once while the page stays
    // index, since no page is listed yet.
    EXPECT_EQ(previewShown, 1);
    EXPECT_EQ(state->currentPage(), QStringLiteral("index"));
}
