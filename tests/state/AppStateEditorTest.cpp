/*
 * Drives AppState the way the editor would: it selects pages, converts a page without a surface
 * once, feeds edits through editorSurfaceDidChange and editorSurfaceDidSettle, and flushes saves.
 * It then checks the page files on disk, the status line, the preview session's IDs and signals,
 * and the editor session. Each test works on a project opened through the fixture's helpers. Saves
 * take two paths: a debounced one that tests wait for with waitForDebouncedSave, and an immediate
 * one through editorSurfaceDidSettle or flushPendingEditorSave. Results reach the user only
 * through the status line, so most checks compare its exact text.
 */
#include "state/EditorStateFixture.h"

#include "state/PreviewSession.h"
#include "state/SourceStore.h"
#include "surface/SurfacePageOperations.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <functional>

using nlohmann::json;

namespace {

// The exact status line expected when converting "about" is refused because its backup copy
// already exists; the failed-conversion case creates that copy in its arrange step so the refusal
// can be produced.
const QString convertRefusal = QStringLiteral(
    "Couldn’t convert “about” for visual editing: “about.php” was not converted: a copy named "
    "“about.php.pre-surface” already exists.");

}  // namespace

// Page selection, the one-time conversion and the editor's reload, each case
// from a freshly opened project whose pages are "index" (with a surface) and
// "about" (an empty page without one).
TEST_F(EditorStateTest, PageSelectionConversionAndReload)
{
    // Each case has three steps. arrange may be left empty, as the {} entries are, and the loop
    // skips it then. It runs before the baseline bytes, reload ID and signal spy are taken, so its
    // own reloads and signals are not counted. act is the step under test, and check receives the
    // "about" bytes read after arrange.
    struct Case {
        const char* name;
        std::function<void(const AppProject&)> arrange;
        std::function<void(const AppProject&)> act;
        std::function<void(const AppProject&, const QByteArray& aboutBefore)> check;
    };
    const Case cases[] = {
        {"a slug that is not a page changes nothing", {},
         [&](const AppProject&) { state->selectPage(QStringLiteral("missing")); },
         [&](const AppProject& project, const QByteArray& aboutBefore) {
             // An unknown slug is ignored entirely: the "about" expectation set by the loop
             // survives, so the loop's trailing checks expect no signal and no reload.
             EXPECT_EQ(state->currentPage(), QStringLiteral("index"));
             EXPECT_EQ(state->preview().expectSlug(), std::optional<QString>(QStringLiteral("about")));
             EXPECT_FALSE(state->editor().surface().has_value());
             EXPECT_EQ(pageBytes(project, QStringLiteral("about")), aboutBefore);
         }},
        {"selecting the current page clears the expectation and reloads", {},
         [&](const AppProject&) { state->selectPage(QStringLiteral("index")); },
         [&](const AppProject& project, const QByteArray& aboutBefore) {
             EXPECT_EQ(state->currentPage(), QStringLiteral("index"));
             // Reselecting the current page still counts as a selection: the slug expectation and
             // the selectors set by the loop are both cleared.
             EXPECT_EQ(state->preview().expectSlug(), std::nullopt);
             EXPECT_TRUE(state->preview().expectSelectors().isEmpty());
             EXPECT_EQ(state->editor().surface(), SurfacePage::readSurface(project, QStringLiteral("index")));
             EXPECT_EQ(state->editor().surfacePage(), std::optional<QString>(QStringLiteral("index")));
             // index already has a surface, so loading it records no conversion attempt.
             EXPECT_TRUE(state->editorConvertAttempted().isEmpty());
             EXPECT_EQ(pageBytes(project, QStringLiteral("about")), aboutBefore);
         }},
        {"a page without a surface is converted on first opening", {},
         [&](const AppProject&) { state->selectPage(QStringLiteral("about")); },
         [&](const AppProject& project, const QByteArray& aboutBefore) {
             // Converting keeps the page's original bytes, unchanged, in a copy beside it with the
             // .pre-surface suffix.
             EXPECT_EQ(TestSupport::readFile(pagePath(project, QStringLiteral("about")) + QStringLiteral(".pre-surface")),
                       aboutBefore);
             const auto surface = SurfacePage::readSurface(project, QStringLiteral("about"));
             ASSERT_TRUE(surface.has_value());
             // The first child's title is pinned so that an empty or placeholder surface would
             // fail this case.
             EXPECT_EQ((*surface)["root"]["children"][0]["title"], "Welcome to About");
             EXPECT_EQ(state->editor().surface(), surface);
             EXPECT_EQ(state->editor().surfacePage(), std::optional<QString>(QStringLiteral("about")));
             // The slug is recorded as attempted, and that record is what stops any later retry; a
             // successful conversion leaves the status line empty.
             EXPECT_EQ(state->editorConvertAttempted(), QSet<QString>{QStringLiteral("about")});
             EXPECT_EQ(state->statusLine(), QString());
         }},
        {"a failed conversion is reported, leaves both files and is never retried",
         [&](const AppProject& project) {
             // Putting index's bytes under about's backup name makes the conversion refuse,
             // because that name is already taken.
             QFile::copy(pagePath(project, QStringLiteral("index")),
                         pagePath(project, QStringLiteral("about")) + QStringLiteral(".pre-surface"));
         },
         [&](const AppProject& project) {
             state->selectPage(QStringLiteral("about"));
             EXPECT_EQ(state->statusLine(), convertRefusal);
             // The existing backup still holds index's bytes, so the refused conversion did not
             // overwrite it.
             EXPECT_EQ(TestSupport::readFile(pagePath(project, QStringLiteral("about")) + QStringLiteral(".pre-surface")),
                       pageBytes(project, QStringLiteral("index")));
             // With the copy gone a second attempt would succeed: it must not happen.
             QFile::remove(pagePath(project, QStringLiteral("about")) + QStringLiteral(".pre-surface"));
             // A sentinel status lets the check show that neither the reselection nor the explicit
             // conversion below wrote anything new.
             state->setStatusLine(QStringLiteral("unchanged"));
             state->selectPage(QStringLiteral("index"));
             state->selectPage(QStringLiteral("about"));
             // Leaving and returning to "about" and then asking for conversion directly are the
             // two paths that could retry; both must find "about" in the attempted set.
             state->convertCurrentPageForEditing();
         },
         [&](const AppProject& project, const QByteArray& aboutBefore) {
             // Only the first selection in this case clears the expectation; later clears find it
             // already empty, which matches the loop's single-signal check.
             EXPECT_EQ(state->statusLine(), QStringLiteral("unchanged"));
             EXPECT_EQ(pageBytes(project, QStringLiteral("about")), aboutBefore);
             EXPECT_FALSE(QFileInfo::exists(pagePath(project, QStringLiteral("about")) + QStringLiteral(".pre-surface")));
             EXPECT_FALSE(state->editor().surface().has_value());
             // The editor tracks the page it is on even when it holds no surface for it.
             EXPECT_EQ(state->editor().surfacePage(), std::optional<QString>(QStringLiteral("about")));
         }},
        {"opening the editor on a page with a surface converts nothing", {},
         [&](const AppProject&) { state->convertCurrentPageForEditing(); },
         [&](const AppProject& project, const QByteArray&) {
             // Opening the editor is not a selection, so the expectation stays set and the loop
             // expects no signal and no reload.
             EXPECT_EQ(state->editor().surface(), SurfacePage::readSurface(project, QStringLiteral("index")));
             EXPECT_TRUE(state->editorConvertAttempted().isEmpty());
             EXPECT_FALSE(QFileInfo::exists(pagePath(project, QStringLiteral("index")) + QStringLiteral(".pre-surface")));
         }},
        {"a surface held for another page only reloads",
         [&](const AppProject&) { state->convertCurrentPageForEditing(); },
         [&](const AppProject&) {
             // setCurrentPage moves to "about" without the selection side effects, while the
             // editor still holds index's surface from arrange.
             state->setCurrentPage(QStringLiteral("about"));
             state->convertCurrentPageForEditing();
         },
         [&](const AppProject& project, const QByteArray& aboutBefore) {
             // Because the held surface belongs to another page, the call only reloads: "about"
             // has no surface, so the editor ends up empty and no conversion is attempted or
             // recorded.
             EXPECT_EQ(pageBytes(project, QStringLiteral("about")), aboutBefore);
             EXPECT_TRUE(state->editorConvertAttempted().isEmpty());
             EXPECT_FALSE(state->editor().surface().has_value());
             EXPECT_EQ(state->editor().surfacePage(), std::optional<QString>(QStringLiteral("about")));
         }},
        {"the editor already holding the page keeps its unsaved edit",
         [&](const AppProject&) { state->convertCurrentPageForEditing(); },
         [&](const AppProject&) {
             // The edit uses the type "Blink", which validation refuses, so no save can write it;
             // reloading from disk would lose it, and the check would catch that.
             state->editorSurfaceDidChange(surfaceWith(json::array({{{"type", "Blink"}, {"id", "x"}}})));
             state->convertCurrentPageForEditing();
         },
         [&](const AppProject&, const QByteArray&) {
             EXPECT_EQ(state->editor().surface(), surfaceWith(json::array({{{"type", "Blink"}, {"id", "x"}}})));
         }},
        {"no open project empties the editor",
         [&](const AppProject&) { state->convertCurrentPageForEditing(); },
         [&](const AppProject&) {
             // Without an active project, both converting and reloading must clear the surface and
             // the page the editor tracks.
             state->setActiveProject(std::nullopt);
             state->convertCurrentPageForEditing();
             state->reloadEditorSurface();
         },
         [&](const AppProject&, const QByteArray&) {
             EXPECT_FALSE(state->editor().surface().has_value());
             EXPECT_EQ(state->editor().surfacePage(), std::nullopt);
         }},
    };
    // n gives each case its own project name, for example "Site 1", "Site 2".
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh AppState for each case keeps conversion bookkeeping, editor state and status
        // from leaking between cases.
        state = std::make_unique<AppState>();
        const AppProject project = open(QStringLiteral("Site %1").arg(++n));
        addPage(project, QStringLiteral("about"));
        // The loop sets an expectation so that clearing it can be observed; cases that never
        // select a page leave it at "about".
        state->preview().setExpectSlug(QStringLiteral("about"));
        state->preview().setExpectSelectors({QStringLiteral(".corva-grid")});
        if (c.arrange)
            c.arrange(project);
        // The baseline is read after arrange, so a case that changes files in arrange compares
        // against the arranged state.
        const QByteArray aboutBefore = pageBytes(project, QStringLiteral("about"));
        // The reload ID and the signal spy are taken after arrange, so only act's effects are
        // counted.
        const QUuid reloadBefore = state->preview().reloadID();
        QSignalSpy expectSlug(&state->preview(), &PreviewSession::expectSlugChanged);
        c.act(project);
        c.check(project, aboutBefore);
        // Every selection of an existing page clears the expectation once and reloads.
        const bool selected = state->preview().expectSlug() == std::nullopt;
        EXPECT_EQ(expectSlug.count(), selected ? 1 : 0);
        EXPECT_EQ(state->preview().reloadID() != reloadBefore, selected);
    }
}

// Observers hear of the conversion bookkeeping; clearing an expectation that
// was never set tells nobody, while the preview still reloads.
TEST_F(EditorStateTest, ConversionBookkeepingNotifiesAndSelectionReloadsWithoutExpectation)
{
    const AppProject project = open(QStringLiteral("Shop"));
    addPage(project, QStringLiteral("about"));
    // The spies are attached before the selection, and no expectation was ever set in this test.
    QSignalSpy attempted(state.get(), &AppState::editorConvertAttemptedChanged);
    QSignalSpy expectSlug(&state->preview(), &PreviewSession::expectSlugChanged);
    QSignalSpy reloads(&state->preview(), &PreviewSession::reloadIDChanged);
    // Selecting "about" converts it, and recording that attempt emits one change signal. Nothing
    // is expected, so expectSlugChanged stays silent, yet the preview still reloads once.
    state->selectPage(QStringLiteral("about"));
    EXPECT_EQ(attempted.count(), 1);
    EXPECT_EQ(expectSlug.count(), 0);
    EXPECT_EQ(reloads.count(), 1);
}

// The inline edit from the preview: text into the node's first text key, or
// the unchanged surface when no node has the id; either way a save follows.
TEST_F(EditorStateTest, InlineTextEdits)
{
    const AppProject project = open(QStringLiteral("Shop"));
    state->convertCurrentPageForEditing();
    // Each case starts from index's surface as it was loaded, and the expected surface is built
    // from that same baseline.
    const json loaded = *state->editor().surface();
    struct Case {
        const char* name;
        QString id;
        std::function<json(json)> expected;
    } const cases[] = {
        {"a card takes the text as its title", QStringLiteral("welcome-intro"),
         [](json s) {
             // The id "welcome-intro" names the second root child, whose first text key is title.
             s["root"]["children"][1]["title"] = "Fresh & new";
             return s;
         }},
        {"a text node takes it as its text", QStringLiteral("welcome-intro-1"),
         [](json s) {
             // "welcome-intro-1" is that card's first child, and its first text key is text.
             s["root"]["children"][1]["children"][0]["text"] = "Fresh & new";
             return s;
         }},
        {"an unknown id leaves the surface as it was", QStringLiteral("nowhere"), [](json s) { return s; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restores the loaded surface and takes any pending save first, so the
        // pending-save checks reflect only this case's edit.
        state->editor().setSurface(loaded);
        state->editor().takePendingSave();
        state->applyInlineTextEdit(c.id, QStringLiteral("Fresh & new"));
        EXPECT_EQ(state->editor().surface(), c.expected(loaded));
        // Even the unknown id schedules a save, of the surface as it was.
        EXPECT_TRUE(state->editor().hasPendingSave());
        EXPECT_EQ(state->editor().pendingPage(), std::optional<QString>(QStringLiteral("index")));
    }
    // The last case applied the unchanged surface, so the one debounced save writes back exactly
    // the loaded surface.
    ASSERT_TRUE(waitForDebouncedSave());
    EXPECT_EQ(state->statusLine(), QStringLiteral("Saved “index”."));
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("index")), loaded);

    // Without a surface there is nothing to edit and nothing is scheduled.
    state->editor().reset();
    // With the editor reset there is no surface, so the edit is dropped and no save is scheduled.
    state->applyInlineTextEdit(QStringLiteral("welcome-intro"), QStringLiteral("x"));
    EXPECT_FALSE(state->editor().surface().has_value());
    EXPECT_FALSE(state->editor().hasPendingSave());
}

// Invalid edits stay in the editor unsaved and say why in one line.
TEST_F(EditorStateTest, RejectedEditsReportTheirProblems)
{
    // The first four entries each break one rule named in the expected messages below;
    // firstFaults(n) places the first n entries as root children.
    const json faults[] = {
        {{"type", "Blink"}, {"id", "a"}},
        {{"type", "Text"}, {"id", "9b"}},
        {{"type", "Text"}, {"id", "c"}, {"loud", true}},
        {{"type", "Text"}, {"id", "d"}, {"text", 5}},
        {{"type", "Field"}, {"id", "e"}},
    };
    // firstFaults(0) yields a surface with no children. The missing-catalog case uses it, so the
    // only problem left is the validator's own.
    const auto firstFaults = [&](int n) {
        json children = json::array();
        for (int i = 0; i < n; ++i)
            children.push_back(faults[i]);
        return surfaceWith(children);
    };
    json badText = surfaceWith(json::array({text("a", "ok")}));
    // The text value is replaced with a raw byte string that the case expects serialisation to
    // fail on.
    badText["root"]["children"][0]["text"] = std::string("caf\xe9");
    struct Case {
        const char* name;
        json surface;
        bool withCatalog;
        QString status;
    } const cases[] = {
        {"one problem", firstFaults(1), true,
         QStringLiteral("Not saved — surface.root.children[0].type: unknown component type \"Blink\"")},
        {"three problems, no count after them", firstFaults(3), true,
         QStringLiteral("Not saved — surface.root.children[0].type: unknown component type \"Blink\" · "
                        "surface.root.children[1].id: id must match ^[A-Za-z][A-Za-z0-9._:-]{0,127}$ · "
                        "surface.root.children[2].loud: unknown property \"loud\"")},
        {"five problems: three of them and the count of the rest", firstFaults(5), true,
         QStringLiteral("Not saved — surface.root.children[0].type: unknown component type \"Blink\" · "
                        "surface.root.children[1].id: id must match ^[A-Za-z][A-Za-z0-9._:-]{0,127}$ · "
                        "surface.root.children[2].loud: unknown property \"loud\" — and 2 more")},
        {"text that is not UTF-8 cannot be serialised", badText, true,
         QStringLiteral("Not saved — The page surface could not be serialized.")},
        {"no root: the validator gives no list", json{{"surface", "page"}, {"root", "none"}}, true,
         QStringLiteral("Not saved — The component catalog could not be read, so the page can't be checked.")},
        {"the catalog is missing: the validator's own problem", firstFaults(0), false,
         QStringLiteral("Not saved — corvanelle.catalog.json is missing or unreadable — structural validation is "
                        "unavailable.")},
    };
    const AppProject project = open(QStringLiteral("Shop"));
    state->convertCurrentPageForEditing();
    const QByteArray indexBefore = pageBytes(project, QStringLiteral("index"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case picks the resources it validates against, so the missing-catalog case can run
        // between cases that use the shipped catalog.
        if (c.withCatalog)
            useShipped();
        else
            useResourcesWithoutCatalog();
        // A refused edit stays in the editor as given, with no pending and no scheduled save.
        state->editorSurfaceDidChange(c.surface);
        EXPECT_EQ(state->statusLine(), c.status);
        EXPECT_EQ(state->editor().surface(), c.surface);
        EXPECT_FALSE(state->editor().hasPendingSave());
        EXPECT_FALSE(state->editor().hasScheduledSave());
    }
    // The shipped resources are restored before the final check, and the page file is still as it
    // was before the refused edits.
    useShipped();
    EXPECT_EQ(pageBytes(project, QStringLiteral("index")), indexBefore);
}

// An edit the editor already waited for is written at once, over a save
// still waiting, and checked once, by the page writer; what it refuses is
// reported exactly as a commit reports it, and nothing is written.
TEST_F(EditorStateTest, SettledEditsSaveAtOnceAndRefuseAsCommitsDo)
{
    const AppProject project = open(QStringLiteral("Shop"));
    state->convertCurrentPageForEditing();
    const QUuid refreshBefore = state->preview().surfaceRefreshID();
    state->editorSurfaceDidChange(surfaceWith(json::array({text("hello", "Waiting")})));
    // A debounced save of "Waiting" is now scheduled, and the settled edit must replace it.
    ASSERT_TRUE(state->editor().hasScheduledSave());
    const int checks = state->editorValidations();
    const json settled = surfaceWith(json::array({text("hello", "Settled")}));
    state->editorSurfaceDidSettle(settled);
    // Settling validates exactly once and writes at once: the scheduled "Waiting" save is dropped,
    // and the file holds the settled surface.
    EXPECT_EQ(state->editorValidations() - checks, 1);
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("index")), settled);
    EXPECT_EQ(state->statusLine(), QStringLiteral("Saved “index”."));
    EXPECT_NE(state->preview().surfaceRefreshID(), refreshBefore);
    EXPECT_FALSE(state->editor().hasPendingSave());
    EXPECT_FALSE(state->editor().hasScheduledSave());
    // A successful settled save leaves no editor notice.
    EXPECT_EQ(state->editorNotice(), std::nullopt);

    // The faults cover one problem, four problems (listed three plus a count) and a rootless
    // surface that gives no problem list.
    const json faults[] = {
        surfaceWith(json::array({{{"type", "Blink"}, {"id", "a"}}})),
        surfaceWith(json::array({{{"type", "Blink"}, {"id", "a"}}, {{"type", "Text"}, {"id", "9b"}},
                                 {{"type", "Text"}, {"id", "c"}, {"loud", true}},
                                 {{"type", "Text"}, {"id", "d"}, {"text", 5}}})),
        json{{"surface", "page"}, {"root", "none"}},
    };
    const QByteArray saved = pageBytes(project, QStringLiteral("index"));
    for (const json& fault : faults) {
        SCOPED_TRACE(fault.dump());
        state->editorSurfaceDidChange(fault);
        // The status from the change path is the reference; clearing the status and then settling
        // must reproduce that exact text.
        const QString committed = state->statusLine();
        ASSERT_TRUE(committed.startsWith(QStringLiteral("Not saved — ")));
        state->setStatusLine({});
        state->editorSurfaceDidSettle(fault);
        EXPECT_EQ(state->statusLine(), committed);
        // The refusal is also exposed as an editor notice carrying the same text.
        EXPECT_EQ(state->editorNotice(), (AppState::EditorNotice{committed, true}));
        EXPECT_EQ(state->editor().surface(), fault);
        EXPECT_FALSE(state->editor().hasScheduledSave());
    }
    // None of the refused settles touched the file saved earlier in this test.
    EXPECT_EQ(pageBytes(project, QStringLiteral("index")), saved);
}

// A valid edit is written 0.5 s later into the page it was made on, and the
// preview swaps the surface in place.
TEST_F(EditorStateTest, DebouncedSaveWritesThePageItWasMadeOn)
{
    const AppProject project = open(QStringLiteral("Shop"));
    state->sources().reload(project);
    // The source browser is opened on index.php so that its content can be compared with the file
    // after the save.
    state->sources().open(QStringLiteral("index.php"), project);
    state->convertCurrentPageForEditing();
    const QUuid refreshBefore = state->preview().surfaceRefreshID();
    const QUuid reloadBefore = state->preview().reloadID();
    const json edited = surfaceWith(json::array({text("hello", "Hello there")}));
    state->editorSurfaceDidChange(edited);
    // A valid edit sets no status until the save runs.
    EXPECT_EQ(state->statusLine(), QString());
    EXPECT_TRUE(state->editor().hasOnFlush());
    ASSERT_TRUE(waitForDebouncedSave());
    EXPECT_EQ(state->statusLine(), QStringLiteral("Saved “index”."));
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("index")), edited);
    EXPECT_NE(state->preview().surfaceRefreshID(), refreshBefore);
    // The refresh ID changes and the reload ID does not, which tells an in-place surface swap
    // apart from a full reload.
    EXPECT_EQ(state->preview().reloadID(), reloadBefore);
    // The source browser shows the page file as written.
    EXPECT_EQ(state->sources().sourceContent(), QString::fromUtf8(pageBytes(project, QStringLiteral("index"))));
}

// Selecting another page while a save is still waiting writes the edit into the page it was made
// on before the editor loads the new page.
TEST_F(EditorStateTest, EditFollowedByPageSwitchIsSavedIntoTheFirstPage)
{
    const AppProject project = open(QStringLiteral("Shop"));
    addPage(project, QStringLiteral("about"));
    state->convertCurrentPageForEditing();
    const json edited = surfaceWith(json::array({text("hello", "Made on index")}));
    state->editorSurfaceDidChange(edited);
    // No event loop runs between the two calls: the switch comes well within the debounce.
    state->selectPage(QStringLiteral("about"));
    // The status reads "Saved" right after selectPage with no waiting, so the selection saved
    // synchronously.
    EXPECT_EQ(state->statusLine(), QStringLiteral("Saved “index”."));
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("index")), edited);
    EXPECT_FALSE(state->editor().hasPendingSave());
    EXPECT_EQ(state->editor().surfacePage(), std::optional<QString>(QStringLiteral("about")));
    EXPECT_EQ(state->editor().surface(), SurfacePage::readSurface(project, QStringLiteral("about")));
    // Loading "about" did not pick up the edit made on index.
    EXPECT_NE(SurfacePage::readSurface(project, QStringLiteral("about")), edited);
}

// The editor's surface belongs to the project it was loaded from: opening
// another project with a page of the same name before the save fires must
// not write the edit there.
TEST_F(EditorStateTest, EditFollowedByProjectSwitchStaysInItsProject)
{
    const AppProject first = open(QStringLiteral("First"));
    // The second project is created but not activated, so the editor loads First's index.
    const AppProject second = makeProject(QStringLiteral("Second"));
    state->convertCurrentPageForEditing();
    const QByteArray secondIndex = pageBytes(second, QStringLiteral("index"));
    const json edited = surfaceWith(json::array({text("hello", "Made in First")}));
    state->editorSurfaceDidChange(edited);
    // Second is activated before the debounce fires, and Second has a page with the same name.
    activate(second);
    ASSERT_TRUE(waitForDebouncedSave());
    EXPECT_EQ(pageBytes(second, QStringLiteral("index")), secondIndex);
    // The waited save went into First's index, and Second's file is byte for byte unchanged.
    EXPECT_EQ(SurfacePage::readSurface(first, QStringLiteral("index")), edited);
    EXPECT_EQ(state->statusLine(), QStringLiteral("Saved “index”."));

    // The editor still holds First's index, which is not the open project's
    // page: opening the editor loads Second's own.
    state->convertCurrentPageForEditing();
    // Opening the editor now loads Second's own index instead of keeping First's surface, and
    // writes nothing.
    EXPECT_EQ(state->editor().surface(), SurfacePage::readSurface(second, QStringLiteral("index")));
    EXPECT_EQ(pageBytes(second, QStringLiteral("index")), secondIndex);
}

// A save that fails keeps the edit and shows the writer's own words.
TEST_F(EditorStateTest, FailedSaveKeepsTheEdit)
{
    const AppProject project = open(QStringLiteral("Shop"));
    state->convertCurrentPageForEditing();
    // The expected status says the writer can't read these bytes as UTF-8, so it refuses to save
    // over them.
    const QByteArray unreadable = "<?php\n\xff\xfe broken\n";
    // The file is broken after conversion, so the editor holds a surface while the page on disk
    // can't be read.
    QFile file(pagePath(project, QStringLiteral("index")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(unreadable);
    file.close();
    const QUuid refreshBefore = state->preview().surfaceRefreshID();
    const json edited = surfaceWith(json::array({text("hello", "Kept")}));
    state->editorSurfaceDidChange(edited);
    ASSERT_TRUE(waitForDebouncedSave());
    EXPECT_EQ(state->statusLine(),
              QStringLiteral("“index.php” was not saved: it can’t be read as UTF-8 text, so its data declarations would "
                             "be lost. The file was left unchanged."));
    // The edit stays in the editor, the file keeps its broken bytes, and the preview is not
    // refreshed.
    EXPECT_EQ(state->editor().surface(), edited);
    EXPECT_EQ(pageBytes(project, QStringLiteral("index")), unreadable);
    EXPECT_EQ(state->preview().surfaceRefreshID(), refreshBefore);
}

// The validator's node count guards what a model writes; a page the user
// builds or opens in the editor may be longer, and its edits are saved.
TEST_F(EditorStateTest, PagesLongerThanTheModelLimitSave)
{
    const AppProject project = open(QStringLiteral("Shop"));
    state->convertCurrentPageForEditing();
    json children = json::array();
    // 600 nodes exceed the node count the validator enforces on what a model writes, which this
    // test shows does not apply to editor saves.
    for (int i = 0; i < 600; ++i)
        children.push_back(text("line-" + std::to_string(i), "Line " + std::to_string(i)));
    const json edited = surfaceWith(children);
    state->editorSurfaceDidChange(edited);
    EXPECT_EQ(state->statusLine(), QString());
    // Flushing saves at once instead of waiting for the debounce.
    state->flushPendingEditorSave();
    EXPECT_EQ(state->statusLine(), QStringLiteral("Saved “index”."));
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("index")), edited);
    // Every other check still holds.
    json refused = edited;
    // One unknown property on the last node is still refused, and the message names its index,
    // 599.
    refused["root"]["children"][599]["loud"] = true;
    state->editorSurfaceDidChange(refused);
    EXPECT_EQ(state->statusLine(), QStringLiteral("Not saved — surface.root.children[599].loud: unknown property \"loud\""));
    EXPECT_FALSE(state->editor().hasScheduledSave());
}

// A page whose save was refused keeps the user's surface: another page and
// back shows it again, and the next edit that can be saved writes all of it.
TEST_F(EditorStateTest, RefusedSaveIsKeptUntilTheNextSave)
{
    const AppProject project = open(QStringLiteral("Shop"));
    addPage(project, QStringLiteral("about"));
    state->convertCurrentPageForEditing();
    state->editorSurfaceDidChange(surfaceWith(json::array({text("first", "First")})));
    // A first successful save provides the good bytes used later to repair the file.
    state->flushPendingEditorSave();
    const QByteArray good = pageBytes(project, QStringLiteral("index"));
    QFile file(pagePath(project, QStringLiteral("index")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<?php\n\xff\xfe broken\n");
    // With the file unreadable, the next save is refused.
    file.close();

    const json second = surfaceWith(json::array({text("first", "First"), text("second", "Second")}));
    state->editorSurfaceDidChange(second);
    state->flushPendingEditorSave();
    // On failure, the actual status is printed to make the mismatch visible.
    EXPECT_TRUE(state->statusLine().startsWith(QStringLiteral("“index.php” was not saved"))) << state->statusLine().toStdString();
    state->selectPage(QStringLiteral("about"));
    EXPECT_EQ(state->editor().surface(), SurfacePage::readSurface(project, QStringLiteral("about")));
    state->selectPage(QStringLiteral("index"));
    // Leaving for "about" and returning shows the refused surface again instead of the file's.
    EXPECT_EQ(state->editor().surface(), second);

    // The file is readable again: the next edit saves everything.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is readable again once the good bytes are written back.
    file.write(good);
    file.close();
    const json third = surfaceWith(json::array({text("first", "First"), text("second", "Second"), text("third", "Third")}));
    state->editorSurfaceDidChange(third);
    state->flushPendingEditorSave();
    EXPECT_EQ(state->statusLine(), QStringLiteral("Saved “index”."));
    // The next valid edit writes the whole held surface together with the new node.
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("index")), third);
    // Saved, it is no longer held: the page reads from its file again.
    state->selectPage(QStringLiteral("about"));
    state->selectPage(QStringLiteral("index"));
    // After a successful save nothing is held, and reading the page from its file gives the same
    // surface.
    EXPECT_EQ(state->editor().surface(), third);
}

// The flush later operations call before they touch page files.
TEST_F(EditorStateTest, FlushSavesAPendingEditAtOnce)
{
    const AppProject project = open(QStringLiteral("Shop"));
    state->convertCurrentPageForEditing();
    const QByteArray before = pageBytes(project, QStringLiteral("index"));
    // Flushing with nothing pending writes nothing and sets no status.
    state->flushPendingEditorSave();
    EXPECT_EQ(pageBytes(project, QStringLiteral("index")), before);
    EXPECT_EQ(state->statusLine(), QString());

    const json edited = surfaceWith(json::array({text("hello", "Flushed")}));
    state->editorSurfaceDidChange(edited);
    state->flushPendingEditorSave();
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("index")), edited);
    EXPECT_EQ(state->statusLine(), QStringLiteral("Saved “index”."));
    // The flush also cancels the scheduled debounced save.
    EXPECT_FALSE(state->editor().hasScheduledSave());

    // A state that is gone saves nothing when its debounce would have fired.
    state->editorSurfaceDidChange(surfaceWith(json::array({text("hello", "Never")})));
    EditorSession& editor = state->editor();
    // Detaching the editor from its Qt parent keeps it alive when the state is destroyed, so the
    // test can watch its timer.
    editor.setParent(nullptr);
    state.reset();
    // The wait allows up to 20000 ms for the scheduled save to clear. The file must still hold the
    // flushed edit, not "Never".
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.hasScheduledSave(); }, 20000));
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("index")), edited);
    // The editor has no parent now, so the test deletes it itself.
    delete &editor;
}
