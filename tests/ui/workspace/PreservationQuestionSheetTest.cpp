// The question asked when the model proposed replacing a whole page: its
// text, and each way on through the real state, presented by the pending
// choice.
#include "SheetLooks.h"
#include "WorkspaceFixture.h"

#include "ai/HangingWorker.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/TextStyle.h"
#include "ui/workspace/DialogAttachments.h"
#include "ui/workspace/PreservationQuestionSheet.h"
#include "ui/workspace/SheetContent.h"

#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>

#include <csignal>

namespace {

// The tail of every expected question. Each case builds its expected text as "You asked to " plus
// the base verb plus this tail, so only the verb varies from case to case.
const QString rest = QStringLiteral(
    " the page, but the model proposed replacing the whole page with a new design instead. How should it continue?");

// What a reader sees of rich text: the plain text, the bold runs and the links.
struct Reading {
    QString text;
    QStringList bold;
    QStringList links;
};

// Loads the HTML into a QTextDocument and walks every fragment of every block. A fragment is a run
// that shares one character format, so a bold phrase comes back as one entry. Links are collected
// by their href, not by their visible text.
Reading read(const QString& html)
{
    GuiTest::ensureApplication("test_ui_workspace");  // fonts need the application
    QTextDocument document;
    document.setHtml(html);
    Reading reading{document.toPlainText(), {}, {}};
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // The weight is compared with >= so that weights heavier than QFont::Bold, such as
            // Black, also count as bold.
            if (fragment.charFormat().fontWeight() >= QFont::Bold)
                reading.bold << fragment.text();
            if (fragment.charFormat().isAnchor())
                reading.links << fragment.charFormat().anchorHref();
        }
    return reading;
}

TEST(PreservationQuestionLogic, TheQuestionReadsTheVerbInItsBaseFormAndNeverAsMarkup)
{
    struct Case {
        const char* name;
        QString verb;
        QString shown;
    };
    // "editing" maps to "edit" and "adding to" maps to "add to". A verb already in base form, or
    // any unlisted verb, passes through unchanged. The markup and entity cases check that the verb
    // is escaped: the reader gets the literal characters back, with no link and no extra bold run.
    const Case cases[] = {
        {"stored for an edit", QStringLiteral("editing"), QStringLiteral("edit")},
        {"stored for an add", QStringLiteral("adding to"), QStringLiteral("add to")},
        {"already a base form", QStringLiteral("edit"), QStringLiteral("edit")},
        {"any other verb", QStringLiteral("rewriting"), QStringLiteral("rewriting")},
        {"markup", QStringLiteral("<a href='x'>**edit**</a>"), QStringLiteral("<a href='x'>**edit**</a>")},
        {"an entity", QStringLiteral("edit &amp; <b>"), QStringLiteral("edit &amp; <b>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PreservationQuestionSheet::baseVerb(c.verb), c.shown);
        const Reading reading = read(PreservationQuestionSheet::questionHtml(c.verb));
        EXPECT_EQ(reading.text, QStringLiteral("You asked to ") + c.shown + rest);
        // Exactly one bold run, "replacing the whole page", even when the verb itself contains <b>
        // or ** characters.
        EXPECT_EQ(reading.bold, QStringList{QStringLiteral("replacing the whole page")});
        EXPECT_EQ(reading.links, QStringList());
    }
}

class PreservationQuestionSheetTest : public WorkspaceTest {
protected:
    // Builds a pending choice for the project's index page. Its replacement writes a single
    // index.php, and the apply case later compares the file's bytes with exactly this content.
    static PreservationChoice choiceFor(const AppProject& project, const QString& verb)
    {
        PreservationChoice choice;
        choice.projectName = project.name;
        choice.page = QStringLiteral("index");
        choice.verb = verb;
        choice.prompt = QStringLiteral("add a banner");
        choice.intent = ChatIntent::edit;
        choice.replacement = {QStringLiteral("Redesigned."),
                              {{QStringLiteral("index.php"), QStringLiteral("<?php echo 'redesigned';\n")}},
                              std::nullopt};
        return choice;
    }
    // Finds the dialog through the presenter registered under "preservationQuestionSheet". A null
    // dialog is how these tests detect that the sheet has closed.
    static QDialog* dialogOf(WorkspaceView& view)
    {
        return view.dialogs()->presenter(QStringLiteral("preservationQuestionSheet"))->dialog();
    }
    static PreservationQuestionSheet* sheetOf(WorkspaceView& view)
    {
        QDialog* dialog = dialogOf(view);
        return dialog ? dialog->findChild<PreservationQuestionSheet*>() : nullptr;
    }
    // Flattens the chat into "role: text" lines so that a case can compare the transcript before
    // and after an action as a plain list.
    QStringList transcript() const
    {
        QStringList lines;
        for (const ChatMessage& message : state->chatMessages())
            lines << (message.role == ChatMessage::Role::user ? QStringLiteral("user: ") : QStringLiteral("assistant: ")) +
                         message.text;
        return lines;
    }
    QByteArray indexBytes(const AppProject& project) const
    {
        return TestSupport::readFile(project.path() + QStringLiteral("/index.php"));
    }
};

TEST_F(PreservationQuestionSheetTest, ShowsThePendingChoice)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    WorkspaceView& view = showView();
    // Setting the pending choice on the state is what presents the sheet. settle() lets the view
    // react before the test looks the sheet up.
    state->setPendingPreservationChoice(choiceFor(shop, QStringLiteral("editing")));
    settle();
    PreservationQuestionSheet* sheet = sheetOf(view);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("sheetHeadline"))->text(),
              QStringLiteral("The model has a question"));
    EXPECT_EQ(SymbolIcon::symbolOf(sheet->findChild<QLabel*>(QStringLiteral("titleSymbol"))),
              QStringLiteral("questionmark.diamond"));
    EXPECT_EQ(sheet->questionLabel()->textFormat(), Qt::RichText);
    EXPECT_TRUE(sheet->questionLabel()->wordWrap());
    EXPECT_EQ(read(sheet->questionLabel()->text()).text, QStringLiteral("You asked to edit") + rest);
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("sheetNote"))->text(),
              QStringLiteral("The replacement has already passed the corvanelle validation gate \u2014 applying it "
                             "is safe, and General mode always allows full redesigns."));

    struct Button {
        QPushButton* button;
        QString title;
        QString symbol;
    };
    const Button buttons[] = {
        {sheet->applyButton(), QStringLiteral("Apply the replacement (intentional redesign)"), "wand.and.stars"},
        {sheet->retryButton(), QStringLiteral("Retry, preserving my current page"), "arrow.counterclockwise"},
        {sheet->cancelButton(), QStringLiteral("Cancel \u2014 keep my page as it is"), "xmark.circle"},
    };
    // top starts at -1 so the first button's y, which is 0 or more, passes. Each later button must
    // then sit lower than the one before, in the order apply, retry, cancel.
    int top = -1;
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.title.toStdString());
        EXPECT_EQ(b.button->text(), b.title);
        EXPECT_EQ(SymbolIcon::symbolOf(b.button), b.symbol);
        // Full width of the sheet's column, one under the other.
        EXPECT_EQ(b.button->width(), DialogAttachments::preservationFrame.width - 2 * DialogAttachments::preservationFrame.margin);
        EXPECT_GT(b.button->y(), top);
        top = b.button->y();
        // autoDefault is off on every button, so giving one of them focus does not make it the
        // target of Enter.
        EXPECT_FALSE(b.button->autoDefault());
    }
    EXPECT_EQ(sheet->cancelButton()->palette().color(QPalette::ButtonText), TextStyle::destructiveColor());
    // The destructive colour equals the light palette's red and differs from the dark palette's
    // red, which pins which palette the Cancel text colour comes from.
    EXPECT_EQ(TextStyle::destructiveColor(), SheetContent::red(GuiTest::lightPalette()));
    EXPECT_NE(SheetContent::red(GuiTest::darkPalette()), TextStyle::destructiveColor());
    // Apply is filled with the sheet's own highlight colour.
    EXPECT_EQ(sheet->applyButton()->palette().color(QPalette::Button),
              sheet->palette().color(QPalette::Highlight));

    // Another choice while shown: the sheet shows the new one.
    state->setPendingPreservationChoice(choiceFor(shop, QStringLiteral("adding to")));
    settle();
    // The sheet is looked up again, so the check passes whether the presenter reused the widget or
    // rebuilt it for the new choice.
    sheet = sheetOf(view);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(read(sheet->questionLabel()->text()).text, QStringLiteral("You asked to add to") + rest);
}

// Apply and Cancel each leave one assistant line and close the sheet by
// clearing the choice; Escape drops it without a word.
TEST_F(PreservationQuestionSheetTest, ApplyCancelAndEscape)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    WorkspaceView& view = showView();
    // Captured once. Apply is the last case and the only one that writes index.php, so every
    // earlier case compares against the untouched file.
    const QByteArray before = indexBytes(shop);
    struct Case {
        const char* name;
        std::function<void(WorkspaceView&)> act;
        QString status;
        QStringList lines;
        QByteArray index;
    };
    // Escape and closing the window keep the status "before" and add no chat lines. Only cancel
    // and apply change the status line and the transcript.
    const Case cases[] = {
        {"cancel", [](WorkspaceView& v) { QTest::mouseClick(sheetOf(v)->cancelButton(), Qt::LeftButton); },
         QStringLiteral("Cancelled \u2014 page unchanged."),
         {QStringLiteral("assistant: Cancelled \u2014 your page is unchanged.")}, before},
        {"escape", [](WorkspaceView& v) { QTest::keyClick(dialogOf(v), Qt::Key_Escape); }, QStringLiteral("before"), {},
         before},
        {"window close", [](WorkspaceView& v) { dialogOf(v)->close(); }, QStringLiteral("before"), {}, before},
        {"apply", [](WorkspaceView& v) { QTest::mouseClick(sheetOf(v)->applyButton(), Qt::LeftButton); },
         QStringLiteral("Applied the redesign."),
         {QStringLiteral("assistant: Applied the replacement page \u2014 this was an intentional full redesign.")},
         "<?php echo 'redesigned';\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken fresh each round because the transcript builds up across the cases.
        const QStringList earlier = transcript();
        // Reset every round so a status that no action touched shows up as "before".
        state->setStatusLine(QStringLiteral("before"));
        state->setPendingPreservationChoice(choiceFor(shop, QStringLiteral("editing")));
        settle();
        ASSERT_NE(sheetOf(view), nullptr);
        c.act(view);
        settle();
        EXPECT_EQ(dialogOf(view), nullptr);
        EXPECT_FALSE(state->pendingPreservationChoice());
        EXPECT_EQ(state->statusLine(), c.status);
        EXPECT_EQ(transcript(), earlier + c.lines);
        EXPECT_EQ(indexBytes(shop), c.index);
    }
}

// Retry closes the sheet at once; the rerun goes on in the background.
TEST_F(PreservationQuestionSheetTest, RetryClosesBeforeTheRerunEnds)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    setSystemModel(true);
    TestSupport::TempDir scratch;
    // The worker sits in an optional so it can be destroyed after waitForHungRun reports the run's
    // pid. The checks that follow show the rerun still going after that.
    std::optional<HangingWorker> worker(std::in_place, scratch.path(), "add a banner");
    const QByteArray before = indexBytes(shop);
    WorkspaceView& view = showView();
    state->setPendingPreservationChoice(choiceFor(shop, QStringLiteral("editing")));
    settle();
    ASSERT_NE(sheetOf(view), nullptr);

    QTest::mouseClick(sheetOf(view)->retryButton(), Qt::LeftButton);
    // Checked before settle(): the click clears the choice and starts retrying synchronously.
    EXPECT_FALSE(state->pendingPreservationChoice());
    EXPECT_TRUE(state->isRetryingPreservation());
    settle();
    EXPECT_EQ(dialogOf(view), nullptr);

    const long pid = worker->waitForHungRun();
    worker.reset();
    // A pid of 0 means no hung run was observed.
    ASSERT_NE(pid, 0);
    // Still asking the model with the sheet long gone.
    EXPECT_TRUE(state->isRetryingPreservation());
    EXPECT_EQ(dialogOf(view), nullptr);
    EXPECT_EQ(indexBytes(shop), before);

    ::kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state->isRetryingPreservation(); }, 60000));
    EXPECT_EQ(indexBytes(shop), before);
}

TEST_F(PreservationQuestionSheetTest, Screenshots)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    inLightAndDark([&](const QString& ending) {
        // Dropping the views gives each palette a freshly built view. Escape at the end of a round
        // clears the choice so the next round presents the sheet again.
        views.clear();
        WorkspaceView& view = showView();
        state->setPendingPreservationChoice(choiceFor(shop, QStringLiteral("editing")));
        settle();
        QDialog* dialog = dialogOf(view);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->width(), DialogAttachments::preservationFrame.width);
        EXPECT_TRUE(GuiTest::saveScreenshot(*dialog, QStringLiteral("sheet-replacement") + ending));
        QTest::keyClick(dialog, Qt::Key_Escape);
        settle();
    });
}

}  // namespace
