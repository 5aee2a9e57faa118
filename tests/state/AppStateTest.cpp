/*
 * Checks AppState, the observable application state, together with the flows it owns for design,
 * server, sources, preview and editor. The tests build fresh states and watch them through
 * QSignalSpy, so most checks are about which writes emit a change signal and which stay silent.
 * Chat transcripts are filed under the open project's name, and replies addressed to a project are
 * kept only while that exact name is listed. AI provider writes rewrite the project's app.json
 * unless settings are being restored, and design updates save to disk and schedule a delayed
 * preview reload that a burst of changes shares.
 */
#include "ai/VarnelithGenerator.h"
#include "state/EditorSession.h"
#include "project/PHPRuntime.h"
#include "state/PreviewSession.h"
#include "project/ProjectTestSupport.h"
#include "state/AppState.h"
#include "state/BuilderInstructions.h"
#include "state/DesignFlow.h"
#include "state/ServerFlow.h"
#include "state/SourceStore.h"
#include "state/ThumbnailStore.h"
#include "StatePrinters.h"
#include "support/EventMarks.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using TestSupport::TempDir;

namespace {

// Every test here and in DesignReloadTest below goes through ensureCoreApplication before it
// builds any state, since later tests spin the event loop with QTest::qWaitFor while timers run.
class AppStateTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::ensureCoreApplication(); }
};

// A project folder with the manifest given, loaded as the store loads it.
AppProject writeProject(const TempDir& dir, const QString& name, const QByteArray& manifest)
{
    // The manifest goes to name/app.json inside the temporary folder, and then the folder itself
    // is loaded; for example writeProject(dir, "Shop", ...) writes Shop/app.json and returns the
    // project for dir.file("Shop"), so later reads of that path see exactly the bytes given.
    dir.write(name + QStringLiteral("/app.json"), manifest);
    return projectAt(dir.file(name));
}

// Every field is fixed, the id included, so two calls with the same prompt give equal values; the
// notification table relies on this to show that writing an equal pending choice still notifies.
PreservationChoice choice(const QString& prompt)
{
    return {QUuid(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}")), "Shop", "index", "editing", prompt,
            ChatIntent::edit, GenerationResult{"Redesign", {{"index.php", "<?php echo 1;"}}, std::nullopt}};
}

}  // namespace

TEST_F(AppStateTest, StartsWithTheRecordsInitialValues)
{
    AppState state(QStringLiteral("/opt/varnelith/bin"));
    EXPECT_EQ(state.executableDirectory(), "/opt/varnelith/bin");
    EXPECT_EQ(state.pages(), QStringList{"index"});
    EXPECT_EQ(state.currentPage(), "index");
    EXPECT_EQ(state.statusLine(), "");
    EXPECT_EQ(state.aiProvider(), AIProviderOption::foundation);
    EXPECT_FALSE(state.activeProject());
    EXPECT_TRUE(state.chatMessages().isEmpty());
    const DesignSystem& design = state.projectDesign();
    EXPECT_EQ(design.accent, "#5b5cf0");
    EXPECT_EQ(design.appearance, DesignSystem::Appearance::automatic);
    EXPECT_EQ(design.corners, DesignSystem::Corners::medium);
    EXPECT_EQ(design.density, DesignSystem::Density::standard);
    EXPECT_EQ(design.font, DesignSystem::FontChoice::system);
    EXPECT_EQ(design.material, DesignSystem::Material::solid);
    EXPECT_EQ(design.primaryButton, ButtonDesign{});
    EXPECT_EQ(design.headerText, "");
    // A new preview session already has distinct reload and surface-refresh ids, and the second
    // AppState below gets a reload id of its own, so these ids are not shared defaults.
    EXPECT_NE(state.preview().reloadID(), state.preview().surfaceRefreshID());
    EXPECT_FALSE(state.preview().expectSlug());
    EXPECT_FALSE(state.editor().surface());
    EXPECT_FALSE(state.editor().hasPendingSave());
    // The design flow a state owns points back at that state; DesignFlowLetsGoOfAStateThatIsGone
    // checks what that link reads once the state is destroyed.
    EXPECT_EQ(state.design().app(), &state);
    EXPECT_EQ(state.design().projectDatabase(), DatabaseSchema::empty());
    EXPECT_FALSE(state.server().phpChecked());
    EXPECT_EQ(state.server().runtime().port(), 0);
    EXPECT_FALSE(state.server().runtime().projectDirectory());
    EXPECT_FALSE(state.sources().selectedSource());
    // The generator starts with the builder instructions text pinned further down, and with no
    // core model attached.
    EXPECT_EQ(state.generator().instructions(), BuilderInstructions::text());
    EXPECT_EQ(state.generator().varnelithCore(), nullptr);
    EXPECT_EQ(state.thumbnailCapture(), nullptr);
    state.clearThumbnailImages();  // nothing to clear yet, and nothing breaks

    // Two states never share their parts.
    AppState other;
    EXPECT_NE(&other.preview(), &state.preview());
    EXPECT_NE(other.preview().reloadID(), state.preview().reloadID());
    EXPECT_EQ(&AppState::shared(), &AppState::shared());
}

TEST_F(AppStateTest, DesignFlowLetsGoOfAStateThatIsGone)
{
    auto state = std::make_unique<AppState>();
    DesignFlow& flow = state->design();
    // The flow owned by a state is linked to it at construction, without any setApp call.
    EXPECT_EQ(flow.app(), state.get());
    // A detached flow keeps only a weak link: it reads none once the state is gone.
    DesignFlow detached;
    detached.setApp(state.get());
    // Destroying the state through the unique_ptr is what the detached flow has to notice; reading
    // app() afterwards gives null rather than the old address.
    state.reset();
    EXPECT_EQ(detached.app(), nullptr);
}

// Every observable field: an equal write is silent, a different one notifies
// once, and the always-notifying fields notify on every write.
TEST_F(AppStateTest, WritesNotifyOnlyOnChangeExceptWhereEveryWriteCounts)
{
    // One row per observable field: its name for SCOPED_TRACE, the object that emits its signal,
    // the signal in SIGNAL() string form, and a writer that stores either the field's initial
    // value or another one.
    struct Row {
        const char* name;
        std::function<QObject*(AppState&)> owner;
        const char* signal;
        // Writes a fresh value: the initial one, or another one.
        std::function<void(AppState&, bool other)> write;
        // Set for pendingPreservationChoice and showPreviewInWorkspace, whose signals fire on each
        // write; their expected counts then run 1, 2, 3 instead of 0, 1, 1.
        bool everyWriteNotifies = false;
    };
    // Fields that live on the design, server or sources flow emit from that flow, so each row
    // picks its emitter through one of these lambdas rather than always spying on the state.
    const auto self = [](AppState& s) -> QObject* { return &s; };
    const auto design = [](AppState& s) -> QObject* { return &s.design(); };
    const auto server = [](AppState& s) -> QObject* { return &s.server(); };
    const auto sources = [](AppState& s) -> QObject* { return &s.sources(); };
    // Built once and reused by the projects and activeProject rows, so their repeated other writes
    // pass equal values.
    const AppProject shop = projectAt(QStringLiteral("/nowhere/Shop"));
    // Canonically equivalent names: a schema that differs only in normal form is the same schema.
    const auto schema = [](bool composed) {
        DatabaseSchema s;
        // With composed true the table name is café spelled with U+00E9, otherwise with e followed
        // by the combining U+0301; both render the same.
        s.tables = {{composed ? QStringLiteral("caf\u00e9") : QStringLiteral("cafe\u0301"), {}, true, {}, {}}};
        return s;
    };
    // In the design.projectDatabase row the counter makes the first other write composed (1 % 2 ==
    // 1) and the second decomposed (2 % 2 == 0), so the count staying at 1 after the third write
    // shows that the two normal forms compare as one schema; the lambda is not mutable, so the
    // counter sits behind a shared_ptr that its const call operator can still write through.
    const std::vector<Row> rows{
        {"projects", self, SIGNAL(projectsChanged()),
         [&](AppState& s, bool o) { s.setProjects(o ? QList<AppProject>{shop} : QList<AppProject>{}); }},
        {"activeProject", self, SIGNAL(activeProjectChanged()),
         [&](AppState& s, bool o) { s.setActiveProject(o ? std::optional(shop) : std::nullopt); }},
        {"statusLine", self, SIGNAL(statusLineChanged()),
         [](AppState& s, bool o) { s.setStatusLine(o ? "Saved." : ""); }},
        {"pages", self, SIGNAL(pagesChanged()),
         [](AppState& s, bool o) { s.setPages(o ? QStringList{"index", "about"} : QStringList{"index"}); }},
        {"currentPage", self, SIGNAL(currentPageChanged()),
         [](AppState& s, bool o) { s.setCurrentPage(o ? "about" : "index"); }},
        {"pendingPreservationChoice", self, SIGNAL(pendingPreservationChoiceChanged()),
         [](AppState& s, bool o) { s.setPendingPreservationChoice(o ? std::optional(choice("ai redo")) : std::nullopt); },
         true},
        {"editorConvertAttempted", self, SIGNAL(editorConvertAttemptedChanged()),
         [](AppState& s, bool o) { s.setEditorConvertAttempted(o ? QSet<QString>{"index"} : QSet<QString>{}); }},
        {"isRetryingPreservation", self, SIGNAL(isRetryingPreservationChanged()),
         [](AppState& s, bool o) { s.setIsRetryingPreservation(o); }},
        {"aiProvider", self, SIGNAL(aiProviderChanged()),
         [](AppState& s, bool o) { s.setAiProvider(o ? AIProviderOption::privateCloud : AIProviderOption::foundation); }},
        {"coreAIResourceURL", self, SIGNAL(coreAIResourceURLChanged()),
         [](AppState& s, bool o) {
             s.setCoreAIResourceURL(o ? std::optional(QUrl::fromLocalFile("/nowhere/M.aimodel")) : std::nullopt);
         }},
        {"discoveredCoreAIModels", self, SIGNAL(discoveredCoreAIModelsChanged()),
         [](AppState& s, bool o) {
             s.setDiscoveredCoreAIModels(o ? QList<CoreAIModelDescriptor>{{QUrl::fromLocalFile("/m/A.aimodel"), "A"}}
                                           : QList<CoreAIModelDescriptor>{});
         }},
        {"varnelithCorePrepared", self, SIGNAL(varnelithCorePreparedChanged()),
         [](AppState& s, bool o) { s.setVarnelithCorePrepared(o); }},
        {"chatsByProjectID", self, SIGNAL(chatsByProjectIDChanged()),
         [](AppState& s, bool o) {
             // An empty hash when o is false matches the state's initial transcripts, so the first
             // write is silent.
             QHash<QString, QList<ChatMessage>> chats;
             if (o)
                 chats["Shop"] = {{QUuid(QStringLiteral("{00000000-0000-0000-0000-000000000001}")),
                                   ChatMessage::Role::user, "hello"}};
             s.setChatsByProjectID(chats);
         }},
        {"projectDesign", self, SIGNAL(projectDesignChanged()),
         [](AppState& s, bool o) {
             // A default DesignSystem is the initial projectDesign checked in
             // StartsWithTheRecordsInitialValues, so only the accent set on other writes counts as
             // a change.
             DesignSystem d;
             if (o)
                 d.accent = "#112233";
             s.setProjectDesign(d);
         }},
        {"mysqlSource", self, SIGNAL(mysqlSourceChanged()),
         [](AppState& s, bool o) {
             s.setMysqlSource(o ? std::optional(MySQLConnectionConfig{"127.0.0.1", 3306, "u", "p", "shop"})
                                : std::nullopt);
         }},
        {"isConnectingMySQL", self, SIGNAL(isConnectingMySQLChanged()),
         [](AppState& s, bool o) { s.setIsConnectingMySQL(o); }},
        {"mysqlTestResult", self, SIGNAL(mysqlTestResultChanged()),
         [](AppState& s, bool o) { s.setMysqlTestResult(o ? std::optional<QString>("Connected.") : std::nullopt); }},
        {"showPreviewInWorkspace", self, SIGNAL(showPreviewInWorkspaceChanged()),
         [](AppState& s, bool o) { s.setShowPreviewInWorkspace(o ? std::function<void()>([] {}) : nullptr); }, true},
        {"restoringProjectAISettings", self, SIGNAL(restoringProjectAISettingsChanged()),
         [](AppState& s, bool o) { s.setRestoringProjectAISettings(o); }},
        {"design.pageDesigns", design, SIGNAL(pageDesignsChanged()),
         [](AppState& s, bool o) {
             // The page-design rows map a page name to a design only on other writes; the empty
             // map matches the initial value.
             QMap<QString, PageDesign> map;
             if (o)
                 map["sales"] = {"orders", "charts", QString("bar"), std::nullopt};
             s.design().setPageDesigns(map);
         }},
        {"design.pageExtraDesigns", design, SIGNAL(pageExtraDesignsChanged()),
         [](AppState& s, bool o) {
             QMap<QString, QList<PageDesign>> map;
             if (o)
                 map["sales"] = {{"", "none", std::nullopt, std::nullopt}};
             s.design().setPageExtraDesigns(map);
         }},
        {"design.projectDatabase", design, SIGNAL(projectDatabaseChanged()),
         [&, writes = std::make_shared<int>(0)](AppState& s, bool o) {
             // Each "other" write alternates the normal form of the same name.
             s.design().setProjectDatabase(o ? schema(++*writes % 2 == 1) : DatabaseSchema::empty());
         }},
        {"server.php", server, SIGNAL(phpChanged()),
         [](AppState& s, bool o) {
             s.server().setPhp(o ? std::optional(PHPInstallation{"/usr/bin/php", "8.2.7"}) : std::nullopt);
         }},
        {"server.phpChecked", server, SIGNAL(phpCheckedChanged()),
         [](AppState& s, bool o) { s.server().setPhpChecked(o); }},
        {"server.serverRunning", server, SIGNAL(serverRunningChanged()),
         [](AppState& s, bool o) { s.server().setServerRunning(o); }},
        {"server.previewURL", server, SIGNAL(previewURLChanged()),
         [](AppState& s, bool o) {
             s.server().setPreviewURL(o ? std::optional(QUrl("http://127.0.0.1:8961")) : std::nullopt);
         }},
        {"sources.sourceFiles", sources, SIGNAL(sourceFilesChanged()),
         [](AppState& s, bool o) { s.sources().setSourceFiles(o ? QStringList{"index.php"} : QStringList{}); }},
        {"sources.selectedSource", sources, SIGNAL(selectedSourceChanged()),
         [](AppState& s, bool o) { s.sources().setSelectedSource(o ? std::optional<QString>("index.php") : std::nullopt); }},
        {"sources.sourceContent", sources, SIGNAL(sourceContentChanged()),
         [](AppState& s, bool o) { s.sources().setSourceContent(o ? "<?php" : ""); }},
    };
    // Each row gets a fresh AppState and spy, so counts from one field never carry into the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppState state;
        QSignalSpy spy(row.owner(state), row.signal);
        // SIGNAL() strings are resolved only at run time; isValid stops the row when the emitter
        // has no such signal instead of silently counting zero.
        ASSERT_TRUE(spy.isValid());
        row.write(state, false);
        // For a normal field the three writes give 0, 1, 1: the initial value is silent, a change
        // notifies, and the same change again is silent; an every-write field gives 1, 2, 3.
        EXPECT_EQ(spy.count(), row.everyWriteNotifies ? 1 : 0) << "writing the initial value";
        row.write(state, true);
        EXPECT_EQ(spy.count(), row.everyWriteNotifies ? 2 : 1) << "writing another value";
        row.write(state, true);
        EXPECT_EQ(spy.count(), row.everyWriteNotifies ? 3 : 1) << "writing that value again";
    }
}

TEST_F(AppStateTest, ConversionBookkeepingNotifiesEvenForAPageAlreadyMarked)
{
    AppState state;
    // Unlike setEditorConvertAttempted, which stays silent on an equal set, marking notifies on
    // each call even when the page is already in the set, as the count of 2 with a one-element set
    // shows.
    QSignalSpy spy(&state, &AppState::editorConvertAttemptedChanged);
    state.markEditorConvertAttempted("index");
    state.markEditorConvertAttempted("index");
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(state.editorConvertAttempted(), QSet<QString>{"index"});
}

TEST_F(AppStateTest, TranscriptsFollowTheOpenProjectByName)
{
    AppState state;
    QSignalSpy messages(&state, &AppState::chatMessagesChanged);
    QSignalSpy chats(&state, &AppState::chatsByProjectIDChanged);
    const ChatMessage hello = ChatMessage::make(ChatMessage::Role::user, "hello");
    const ChatMessage reply = ChatMessage::make(ChatMessage::Role::assistant, "Done.");
    // make gives each message its own id, so hello and reply differ even apart from role and text.
    EXPECT_NE(hello.id, reply.id);

    state.appendChatMessage(hello);  // no open project: dropped
    EXPECT_TRUE(state.chatsByProjectID().isEmpty());
    EXPECT_EQ(messages.count(), 0);

    const AppProject shop = projectAt("/nowhere/Shop");
    const AppProject blog = projectAt("/nowhere/Blog");
    // Opening a project counts as a transcript change, since the visible messages now come from
    // that project's entry.
    state.setActiveProject(shop);
    EXPECT_EQ(messages.count(), 1);
    state.appendChatMessage(hello);
    state.appendChatMessage(reply);
    state.appendChatMessage(hello);  // the same line twice is still two lines, and two notices
    // Three appends give three chatsByProjectID notices, while chatMessagesChanged stands at 4:
    // one for opening Shop and one per append.
    EXPECT_EQ(chats.count(), 3);
    EXPECT_EQ(messages.count(), 4);
    EXPECT_EQ(state.chatMessages(), (QList<ChatMessage>{hello, reply, hello}));

    // Switching to Blog is the fifth notice and shows Blog's own transcript, still empty.
    state.setActiveProject(blog);
    EXPECT_EQ(messages.count(), 5);
    EXPECT_TRUE(state.chatMessages().isEmpty());
    state.appendChatMessage(reply);
    // Entries are keyed by the project's name, here Blog for the folder /nowhere/Blog.
    EXPECT_EQ(state.chatsByProjectID().value("Blog"), QList<ChatMessage>{reply});

    state.setActiveProject(shop);
    // Coming back to Shop brings back its three lines, so switching away does not clear a
    // transcript.
    EXPECT_EQ(state.chatMessages().size(), 3);
    // A renamed project starts afresh; the old transcript stays under the old name.
    state.setActiveProject(projectAt("/nowhere/Shop 2"));
    EXPECT_TRUE(state.chatMessages().isEmpty());
    EXPECT_EQ(state.chatsByProjectID().value("Shop").size(), 3);
    state.setActiveProject(std::nullopt);
    EXPECT_TRUE(state.chatMessages().isEmpty());

    // Lines are equal only when id, role and text all are.
    ChatMessage other = hello;
    other.role = ChatMessage::Role::assistant;
    EXPECT_NE(other, hello);
    other = hello;
    other.id = QUuid::createUuid();
    EXPECT_NE(other, hello);
}

// A reply goes to the project it was asked in, open or not, while that
// project is listed under the same name.
TEST_F(AppStateTest, AReplyGoesToTheNamedListedProject)
{
    AppState state;
    const AppProject shop = projectAt("/nowhere/Shop");
    const AppProject blog = projectAt("/nowhere/Blog");
    // Shop must be listed for its replies to be kept; Blog is both listed and open.
    state.setProjects({blog, shop});
    state.setActiveProject(blog);
    QSignalSpy messages(&state, &AppState::chatMessagesChanged);
    const ChatMessage asked = ChatMessage::make(ChatMessage::Role::assistant, "About Shop.");

    // Shop is listed but not open, so the reply is filed under its name while the visible
    // transcript, which shows Blog, stays empty.
    state.appendChatMessageToProject("Shop", asked);
    EXPECT_EQ(state.chatsByProjectID().value("Shop"), QList<ChatMessage>{asked});
    EXPECT_TRUE(state.chatMessages().isEmpty());  // Blog, the open one, is untouched
    state.appendChatMessageToProject("Blog", asked);
    EXPECT_EQ(state.chatMessages(), QList<ChatMessage>{asked});
    // Only two appends happened since the spy was made, so the count of 2 means the append to the
    // unopened Shop also emitted chatMessagesChanged.
    EXPECT_EQ(messages.count(), 2);

    // Each dropped case leaves the whole hash equal to its earlier value: matching is exact, so
    // lowercase shop misses Shop, and an empty name matches nothing.
    struct Case {
        const char* name;
        QString projectName;
    } dropped[] = {{"a name no project has", "Shop 2"},
                   {"another case of a listed name", "shop"},
                   {"no name", ""}};
    for (const Case& c : dropped) {
        SCOPED_TRACE(c.name);
        const QHash<QString, QList<ChatMessage>> before = state.chatsByProjectID();
        state.appendChatMessageToProject(c.projectName, ChatMessage::make(ChatMessage::Role::assistant, "lost"));
        EXPECT_EQ(state.chatsByProjectID(), before);
    }
    // Gone from the list (deleted, or renamed meanwhile): dropped too, even while still open.
    state.setProjects({blog});
    state.setActiveProject(shop);
    // Shop is open again but no longer listed, so this reply is lost and Shop's transcript still
    // holds only the one earlier line.
    state.appendChatMessageToProject("Shop", ChatMessage::make(ChatMessage::Role::assistant, "lost"));
    EXPECT_EQ(state.chatMessages(), QList<ChatMessage>{asked});
    // Without an open project a listed one still gets it.
    state.setActiveProject(std::nullopt);
    state.appendChatMessageToProject("Blog", asked);
    EXPECT_EQ(state.chatsByProjectID().value("Blog"), (QList<ChatMessage>{asked, asked}));
}

TEST_F(AppStateTest, BuilderInstructionsAndTheOutOfScopeReplyShareOneSentence)
{
    const QString text = BuilderInstructions::text();
    const QStringList lines = text.split('\n');
    // The text is exactly 15 lines with no trailing newline, so split gives no empty last element
    // and the pinned line numbers below stay stable.
    ASSERT_EQ(lines.size(), 15);
    EXPECT_FALSE(text.endsWith('\n'));
    struct Line {
        int number;
        QString text;
    };
    // Lines are pinned by 1-based number; the wording of the other lines is left free.
    const Line pinned[]{
        {1, "You are Varnelith, a careful Linux app builder. Build only PHP apps that use corvanelle."},
        {4, "request outside website work, say: \"Varnelith is here to build websites. For general questions"},
        {5, "or everyday help, use a general-purpose assistant.\" Do not modify project files for an out-of-scope "
            "request."},
        {7, "index.php, router.php, includes/*.php, assets/*.css, and assets/*.js. Never create shell"},
        {13, "invent a component class. Make the result functional, accessible, and concise. Return only"},
        {15, "a complete file beginning with <?php. Keep the change focused and return at most three files."},
    };
    for (const Line& line : pinned)
        EXPECT_EQ(lines[line.number - 1], line.text) << "line " << line.number;
    EXPECT_EQ(BuilderInstructions::outOfScopeReply(),
              "Varnelith is here to build websites. For general questions or everyday help, use a general-purpose "
              "assistant.");
    // The quoted reply is wrapped across the fourth and fifth lines, so they are joined with a
    // space and section takes what lies between the first and second double quote; since this must
    // equal outOfScopeReply, the instructions and the reply cannot drift apart.
    const QString quoted = (lines[3] + ' ' + lines[4]).section('"', 1, 1);
    EXPECT_EQ(quoted, BuilderInstructions::outOfScopeReply());
}

TEST_F(AppStateTest, ThumbnailsAreClearedThroughTheStoreHandedIn)
{
    // The store only counts clearImages calls, so a count of one shows the state forwarded the
    // request to the store it was handed.
    struct CountingStore : ThumbnailStore {
        int* clears;
        explicit CountingStore(int* c) : clears(c) {}
        void clearImages() override { ++*clears; }
    };
    int clears = 0;
    AppState state;
    // The state takes ownership of the store through the unique_ptr, while the counter it bumps
    // lives on the test's stack.
    state.setThumbnailCapture(std::make_unique<CountingStore>(&clears));
    state.clearThumbnailImages();
    EXPECT_EQ(clears, 1);
}

// ---- The project manifest's AI settings ----

TEST_F(AppStateTest, EveryProviderWriteRewritesTheManifestButOnlyAChangeNotifies)
{
    TempDir dir;
    // Compact and unsorted: a rewrite is visible in the bytes.
    const AppProject shop = writeProject(dir, "Shop", R"({"name":"Shop","ai":{"provider":"foundation"}})");
    const AppProject blog = writeProject(dir, "Blog", R"({"name":"Blog"})");
    // The open project and the middle list entry carry a resource path the manifest lacks, so
    // after the rewrite they can be told apart from the project reloaded from disk.
    AppProject staleShop = shop;
    staleShop.coreAIResourcePath = "/old/Model.aimodel";
    AppState state;
    // Blog sits twice in the list to show that entries other than the saved project keep their
    // places, duplicates included.
    state.setProjects({blog, staleShop, blog});
    state.setActiveProject(staleShop);
    QSignalSpy provider(&state, &AppState::aiProviderChanged);

    // Writing the provider the state already has stays silent, yet the manifest is still
    // rewritten: the bytes change from the compact form while the parsed JSON holds the same keys.
    state.setAiProvider(AIProviderOption::foundation);
    EXPECT_EQ(provider.count(), 0);
    const QByteArray rewritten = TestSupport::readFile(dir.file("Shop/app.json"));
    EXPECT_NE(rewritten, R"({"name":"Shop","ai":{"provider":"foundation"}})");
    EXPECT_EQ(readJsonFile(dir.file("Shop/app.json")),
              nlohmann::json::parse(R"({"ai":{"provider":"foundation"},"name":"Shop"})"));
    // The project as saved replaces the open one and its entries in the list, in place.
    EXPECT_EQ(state.activeProject(), shop);
    // The stale Shop entry is swapped for the saved project at the same position, between the two
    // Blog entries.
    EXPECT_EQ(state.projects(), (QList<AppProject>{blog, shop, blog}));
    // An empty status line means the write went through without a reported error.
    EXPECT_EQ(state.statusLine(), "");

    state.setAiProvider(AIProviderOption::privateCloud);
    EXPECT_EQ(provider.count(), 1);
    // The model URL is stored as a local file path in the ai object, beside the provider written
    // by the previous call.
    state.setCoreAIResourceURL(QUrl::fromLocalFile(dir.file("Shop/Own.aimodel")));
    EXPECT_EQ(readJsonFile(dir.file("Shop/app.json"))["ai"],
              nlohmann::json::parse(R"({"provider":"privateCloud","coreAIResourcePath":")"
                                    + dir.file("Shop/Own.aimodel").toStdString() + "\"}"));
    EXPECT_EQ(state.activeProject()->aiProvider, AIProviderOption::privateCloud);
    EXPECT_EQ(state.activeProject()->coreAIResourcePath, dir.file("Shop/Own.aimodel"));
}

TEST_F(AppStateTest, RestoringLeavesTheManifestAloneButStillScansForModels)
{
    TempDir dir;
    const QByteArray manifest = R"({"name":"Shop"})";
    const AppProject shop = writeProject(dir, "Shop", manifest);
    // A folder named Own.aimodel holding a Manifest.json is what the model scan picks up, reported
    // under the name Own.
    dir.write("Shop/Own.aimodel/Manifest.json", "{}");
    AppState state;
    state.setActiveProject(shop);
    // While restoring, provider and model writes update the state but leave app.json untouched and
    // the active project as it was loaded.
    state.setRestoringProjectAISettings(true);
    state.setAiProvider(AIProviderOption::privateCloud);
    state.setCoreAIResourceURL(QUrl::fromLocalFile(dir.file("Shop/Own.aimodel")));
    EXPECT_EQ(TestSupport::readFile(dir.file("Shop/app.json")), manifest);
    EXPECT_EQ(state.activeProject(), shop);
    const QList<CoreAIModelDescriptor> models = state.discoveredCoreAIModels();
    EXPECT_TRUE(std::any_of(models.begin(), models.end(), [&](const CoreAIModelDescriptor& m) {
        return m.url.toLocalFile() == dir.file("Shop/Own.aimodel") && m.name == "Own";
    }));
    // Once restored, the next write goes to the manifest again.
    state.setRestoringProjectAISettings(false);
    // This is the provider the state already holds, yet it reaches the manifest, since every write
    // outside restoring rewrites it.
    state.setAiProvider(AIProviderOption::privateCloud);
    EXPECT_EQ(readJsonFile(dir.file("Shop/app.json"))["ai"]["provider"], "privateCloud");
}

TEST_F(AppStateTest, AManifestThatCannotBeWrittenIsReportedAndTheProjectKept)
{
    struct Case {
        const char* name;
        QByteArray manifest;  // empty: no app.json at all
        QString status;
    };
    const Case cases[]{
        {"not an object", "[1, 2]", "This project’s app.json file is invalid."},
        {"not JSON", "{", "The data in “app.json” couldn’t be read because it isn’t in the correct format."},
    };
    // Each case gets its own folder and state, so one damaged manifest cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const AppProject shop = writeProject(dir, "Shop", c.manifest);
        AppState state;
        state.setProjects({shop});
        state.setActiveProject(shop);
        QSignalSpy active(&state, &AppState::activeProjectChanged);
        // The write fails: the status line carries the case's message and the in-memory provider
        // still changes, while the open project, the list and the file bytes stay as they were and
        // no activeProjectChanged is emitted.
        state.setAiProvider(AIProviderOption::privateCloud);
        EXPECT_EQ(state.statusLine(), c.status);
        EXPECT_EQ(state.activeProject(), shop);
        EXPECT_EQ(state.projects(), QList<AppProject>{shop});
        EXPECT_EQ(active.count(), 0);
        EXPECT_EQ(state.aiProvider(), AIProviderOption::privateCloud);
        EXPECT_EQ(TestSupport::readFile(dir.file("Shop/app.json")), c.manifest);
    }
}

// ---- The project's design and the delayed preview reload ----

class DesignReloadTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        // Each test starts with Shop open, from a manifest holding only its name.
        project = writeProject(dir, "Shop", R"({"name":"Shop"})");
        state.setActiveProject(project);
        // The spy is made after the project is opened, so it counts only reloads caused by the
        // test's own design updates.
        reloads = std::make_unique<QSignalSpy>(&state.preview(), &PreviewSession::reloadIDChanged);
    }
    // All other design fields keep their defaults, so only the accent tells the saves apart.
    static DesignSystem withAccent(const QString& accent)
    {
        DesignSystem design;
        design.accent = accent;
        return design;
    }
    // Waits until no reload is pending any more.
    void settle() { EXPECT_TRUE(QTest::qWaitFor([&] { return !state.hasDesignReloadTask(); }, 10000)); }
    QString savedAccent() const
    {
        // The accent as saved in Shop/assets/design-system.json, read back from disk rather than
        // from the state.
        return QString::fromStdString(readJsonFile(dir.file("Shop/assets/design-system.json"))["accent"]);
    }

    // Members are destroyed in reverse order: the spy goes before the state it watches, and the
    // state before the temporary folder it writes into.
    TempDir dir;
    AppProject project;
    AppState state;
    std::unique_ptr<QSignalSpy> reloads;
};

TEST_F(DesignReloadTest, ABurstOfChangesReloadsOnceAfterTheLast)
{
    // Three changes in a row, each saved at once, while the reload they cause is delayed.
    for (const char* accent : {"#111111", "#222222", "#333333"})
        state.updateProjectDesign(withAccent(accent));
    const TestSupport::TimerMark pastLast(AppState::designReloadDelayMs);
    EXPECT_EQ(reloads->count(), 0);  // never at once
    // A reload is pending right after the burst, while the count is still zero.
    EXPECT_TRUE(state.hasDesignReloadTask());
    settle();
    ASSERT_TRUE(pastLast.wait());  // a stray reload of an earlier change has shown itself
    EXPECT_EQ(reloads->count(), 1);
    // The last change wins, both in memory and on disk.
    EXPECT_EQ(state.projectDesign().accent, "#333333");
    EXPECT_EQ(savedAccent(), "#333333");

    // A later change schedules a reload of its own.
    state.updateProjectDesign(withAccent("#444444"));
    settle();
    // A change after the burst has settled schedules and fires its own reload, bringing the count
    // to two.
    EXPECT_EQ(reloads->count(), 2);
}

TEST_F(DesignReloadTest, AFailedSaveSchedulesNothingAndAnEarlierReloadStillFires)
{
    state.updateProjectDesign(withAccent("#111111"));
    // The first save succeeds and leaves one reload pending.
    ASSERT_TRUE(state.hasDesignReloadTask());
    // assets/ becomes a file: the next save cannot write.
    ASSERT_TRUE(QDir(dir.file("Shop/assets")).removeRecursively());
    dir.write("Shop/assets", "not a folder");
    state.updateProjectDesign(withAccent("#222222"));
    // The second save fails and reports through the status line.
    EXPECT_FALSE(state.statusLine().isEmpty());
    EXPECT_EQ(state.projectDesign().accent, "#222222");  // the new value stays
    settle();
    // The reload pending from the first save still fires exactly once; the failed save added none.
    EXPECT_EQ(reloads->count(), 1);

    // The status line is cleared so that the next failure shows as a new report.
    state.setStatusLine("");
    state.updateProjectDesign(withAccent("#333333"));
    EXPECT_FALSE(state.statusLine().isEmpty());
    // With nothing pending before it, a failed save leaves no reload task at all, and the count
    // stays at one.
    EXPECT_FALSE(state.hasDesignReloadTask());
    EXPECT_EQ(reloads->count(), 1);
}

TEST_F(DesignReloadTest, ADamagedDesignFileIsKeptAsideAndTheNoticeShown)
{
    // The existing file cannot be parsed, so the save keeps it aside under a new name before
    // writing the new one.
    dir.write("Shop/assets/design-system.json", "{ damaged");
    state.updateProjectDesign(withAccent("#123456"));
    EXPECT_EQ(savedAccent(), "#123456");
    // The kept copy matches design-system.unreadable-*.json, and exactly one such file holds the
    // damaged bytes.
    const QStringList kept = QDir(dir.file("Shop/assets")).entryList({"design-system.unreadable-*.json"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(TestSupport::readFile(dir.file("Shop/assets/" + kept[0])), "{ damaged");
    EXPECT_EQ(state.statusLine(),
              QString("The unreadable file “design-system.json” was kept as “%1”.").arg(kept[0]));
    settle();
    // A save that had to move a damaged file aside still schedules its reload.
    EXPECT_EQ(reloads->count(), 1);
}

TEST_F(DesignReloadTest, WithoutAProjectNothingChanges)
{
    // The fixture opened Shop; closing it here leaves no project to save into.
    state.setActiveProject(std::nullopt);
    QSignalSpy design(&state, &AppState::projectDesignChanged);
    state.updateProjectDesign(withAccent("#123456"));
    // The design stays at its default, no signal fires, no reload is scheduled and no design file
    // is written.
    EXPECT_EQ(state.projectDesign(), DesignSystem{});
    EXPECT_EQ(design.count(), 0);
    EXPECT_FALSE(state.hasDesignReloadTask());
    EXPECT_FALSE(QFile::exists(dir.file("Shop/assets/design-system.json")));
}

TEST_F(DesignReloadTest, APendingReloadDiesWithTheState)
{
    // A separate state on the same project, so destroying it does not touch the fixture's state.
    auto owned = std::make_unique<AppState>();
    owned->setActiveProject(project);
    owned->updateProjectDesign(withAccent("#123456"));
    const TestSupport::TimerMark pastReload(AppState::designReloadDelayMs);
    ASSERT_TRUE(owned->hasDesignReloadTask());
    // The state goes away while its reload is still pending, and the pending task has to go with
    // it.
    owned.reset();
    ASSERT_TRUE(pastReload.wait());  // a stray timer would have crashed before this
    SUCCEED();
}
