/*
 * Builds the assistant side panel: a header with the project name, an offline notice, the
 * transcript with its bubble delegate, and an input bar. AssistantChat holds the behaviour; the
 * panel writes field edits into its bindings and calls send or the button action. refresh rereads
 * every shown value from the chat and state after any change signal, and compares before each
 * write, so it can run from many signals, including its own field's textChanged. followFocus hands
 * the keyboard back to the field once a reply arrives.
 */
#include "ui/workspace/AssistantPanel.h"

#include "state/AppState.h"
#include "state/ServerFlow.h"
#include "ui/common/BusyIndicator.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/Divider.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/WorkspaceState.h"
#include "ui/workspace/ChatBubbleDelegate.h"
#include "ui/workspace/ChatInputField.h"
#include "ui/workspace/ChatTranscriptModel.h"
#include "ui/workspace/ChatTranscriptView.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Scales the point size by factor, so 12 pt at 0.85 gives 10.2 pt.
QFont scaled(QFont font, qreal factor)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}
QFont headlineFont(const QFont& body)
{
    QFont font = body;
    font.setBold(true);
    return font;
}
QFont captionFont(const QFont& body) { return scaled(body, 0.85); }
QFont smallCaptionFont(const QFont& body) { return scaled(body, 0.8); }
QFont calloutFont(const QFont& body) { return scaled(body, 0.95); }

QColor secondaryColor(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// One line at most: what does not fit ends in an ellipsis; text() stays whole.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A zero minimum width lets layouts squeeze the label so the eliding takes effect, while the
    // height stays one line.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        // The elided string is drawn, not stored, so text() keeps the full name for the next
        // resize.
        painter.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// The row that stands last in the transcript while a request runs: a small
// spinner as high as the text, then the text.
class ProgressRow : public QWidget {
public:
    explicit ProgressRow(const QString& text, QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("progressRow"));
        m_text = new QLabel(text, this);
        m_text->setObjectName(QStringLiteral("progressText"));
        m_text->setFont(calloutFont(font()));
        m_spinner = new QLabel(this);
        m_spinner->setObjectName(QStringLiteral("progressIndicator"));
        // The spinner's diameter is the text font's line height, so both sit level in the row.
        m_busy = new BusyIndicator(QFontMetrics(m_text->font()).height(), this);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(AssistantPanel::noticeSpacing);
        layout->addWidget(m_spinner, 0, Qt::AlignVCenter);
        layout->addWidget(m_text, 0, Qt::AlignVCenter);
        layout->addStretch(1);
        connect(m_busy, &BusyIndicator::frameChanged, this,
                [this] { m_spinner->setPixmap(m_busy->frame(devicePixelRatioF())); });
        applyPalette();
        // Starts at once, since a row is made only when streaming starts.
        m_busy->start();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // Text and spinner are redrawn in the new palette's secondary colour.
        if (event->type() == QEvent::PaletteChange)
            applyPalette();
    }

private:
    void applyPalette()
    {
        const QColor secondary = secondaryColor(palette());
        setTextColor(m_text, secondary);
        m_busy->setColor(secondary);
        m_spinner->setPixmap(m_busy->frame(devicePixelRatioF()));
    }

    QLabel* m_text;
    QLabel* m_spinner;
    BusyIndicator* m_busy;
};

// Adapts the workspace's getters and setters into the three bindings; the lambdas hold a raw
// pointer, so the workspace must outlive the chat.
AssistantChat::Bindings bindingsOf(WorkspaceState* workspace)
{
    return {{[workspace] { return workspace->chatInput(); },
             [workspace](const QString& value) { workspace->setChatInput(value); }},
            {[workspace] { return workspace->isStreaming(); },
             [workspace](const bool& value) { workspace->setIsStreaming(value); }},
            {[workspace] { return workspace->chatTask(); },
             [workspace](const std::optional<QFuture<void>>& value) { workspace->setChatTask(value); }}};
}

}  // namespace

AssistantPanel::AssistantPanel(WorkspaceState& workspace, QWidget* parent)
    : AssistantPanel(workspace.state(), bindingsOf(&workspace), parent)
{
    // Writes through the bindings notify the workspace, whose change signals refresh the panel,
    // and so do changes made elsewhere.
    for (auto signal : {&WorkspaceState::chatInputChanged, &WorkspaceState::isStreamingChanged,
                        &WorkspaceState::chatTaskChanged})
        connect(&workspace, signal, this, &AssistantPanel::refresh);
}

AssistantPanel::AssistantPanel(AppState& state, AssistantChat::Bindings bindings, QWidget* parent)
    : QWidget(parent), m_state(&state), m_chat(new AssistantChat(state, std::move(bindings), this))
{
    setObjectName(QStringLiteral("assistantPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);
    buildNotice(column);

    m_model = new ChatTranscriptModel(state, this);
    m_transcript = new ChatTranscriptView;
    m_transcript->setItemDelegate(new ChatBubbleDelegate(m_transcript));
    m_transcript->setModel(m_model);
    column->addWidget(m_transcript, 1);
    column->addWidget(makeDivider(QFrame::HLine));
    buildInputBar(column);

    connect(m_chat, &AssistantChat::changed, this, &AssistantPanel::refresh);
    for (auto signal : {&AppState::activeProjectChanged, &AppState::chatMessagesChanged, &AppState::currentPageChanged,
                        &AppState::isRetryingPreservationChanged})
        connect(&state, signal, this, &AssistantPanel::refresh);
    // The server's running state decides whether the offline notice shows.
    connect(&state.server(), &ServerFlow::serverRunningChanged, this, &AssistantPanel::refresh);
    // Only a change of the count follows the conversation: neither the first
    // build nor a switch between two transcripts of one length.
    connect(m_model, &ChatTranscriptModel::messageCountChanged, this, [this](qsizetype previous, qsizetype now) {
        if (!AssistantChat::scrollsToLast(previous, now))
            return;
        // The placeholder may go with this change: the target is measured without it.
        refresh();
        m_transcript->scrollToLastMessage();
    });
    // Colours the labels and the notice symbol; the send button has no symbol yet, so refresh
    // gives it one.
    applyPalette();
    refresh();
}

void AssistantPanel::buildHeader(QLayout* column)
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(horizontalInset, 10, horizontalInset, 10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Assistant"));
    title->setObjectName(QStringLiteral("title"));
    title->setFont(headlineFont(font()));
    m_projectName = new ElidingLabel;
    m_projectName->setObjectName(QStringLiteral("projectName"));
    m_projectName->setFont(smallCaptionFont(font()));
    titles->addWidget(title);
    titles->addWidget(m_projectName);
    row->addLayout(titles, 1);
    column->addWidget(header);
}

void AssistantPanel::buildNotice(QLayout* column)
{
    m_notice = new QWidget;
    m_notice->setObjectName(QStringLiteral("offlineNotice"));
    auto* row = new QHBoxLayout(m_notice);
    row->setContentsMargins(horizontalInset, 0, horizontalInset, 10);
    row->setSpacing(noticeSpacing);
    m_noticeSymbol = new QLabel;
    m_noticeSymbol->setObjectName(QStringLiteral("noticeSymbol"));
    // The notice text is fixed; refresh only shows or hides the whole row.
    m_noticeText = new QLabel(AssistantChat::offlineNotice());
    m_noticeText->setObjectName(QStringLiteral("noticeText"));
    m_noticeText->setFont(captionFont(font()));
    m_noticeText->setWordWrap(true);
    row->addWidget(m_noticeSymbol, 0, Qt::AlignVCenter);
    row->addWidget(m_noticeText, 1, Qt::AlignVCenter);
    column->addWidget(m_notice);
}

void AssistantPanel::buildInputBar(QLayout* column)
{
    m_inputBar = new QWidget;
    m_inputBar->setObjectName(QStringLiteral("inputBar"));
    auto* row = new QHBoxLayout(m_inputBar);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(noticeSpacing);
    m_field = new ChatInputField;
    m_send = new QToolButton;
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setAutoRaise(true);
    m_send->setIconSize(QSize(sendSymbolSize, sendSymbolSize));
    m_send->setCursor(Qt::PointingHandCursor);
    // The button stays level with the field's last line as the field grows.
    row->addWidget(m_field, 1, Qt::AlignBottom);
    row->addWidget(m_send, 0, Qt::AlignBottom);
    column->addWidget(m_inputBar);

    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_field->toPlainText();
        // Skips the write when the binding already holds the text, as when refresh has just set
        // the field from the binding.
        if (text != m_chat->bindings().chatInput())
            m_chat->bindings().chatInput.set(text);
        refresh();
    });
    connect(m_field, &ChatInputField::submitted, this, [this] {
        // Notes whether the user was typing, so the field takes the keyboard back only after a
        // send made from it.
        m_refocusAfterReply = m_field->hasFocus();
        m_chat->sendChatMessage();
    });
    connect(m_send, &QToolButton::clicked, this, [this] {
        m_refocusAfterReply = m_field->hasFocus();
        m_chat->pressSendButton();
    });
}

void AssistantPanel::refresh()
{
    const std::optional<AppProject>& project = m_state->activeProject();
    m_projectName->setText(project ? project->name : QStringLiteral("No project selected"));
    // The notice shows only for an open project with the server stopped; the input bar needs only
    // a project.
    m_notice->setVisible(project && !m_state->server().serverRunning());
    m_inputBar->setVisible(project.has_value());

    const QString input = m_chat->bindings().chatInput();
    // Setting the text fires textChanged, whose handler finds field and binding equal and only
    // refreshes again.
    if (m_field->toPlainText() != input)
        m_field->setPlainText(input);
    if (const QString prompt = AssistantChat::prompt(m_state->currentPage()); m_field->placeholderText() != prompt) {
        m_field->setPlaceholderText(prompt);
        // The field draws its placeholder anew only when it shows or hides it.
        m_field->viewport()->update();
    }
    // followFocus runs after setEnabled, so while the field is locked it notes where the keyboard
    // went once the field lost it.
    const bool enabled = m_chat->fieldEnabled();
    m_field->setEnabled(enabled);
    followFocus(enabled);
    const AssistantChat::SendButton button = m_chat->sendButton();
    // The icon is reapplied only when the symbol changes, as from arrow to stop when streaming
    // starts.
    if (SymbolIcon::symbolOf(m_send) != button.symbol)
        SymbolIcon::apply(m_send, button.symbol);
    m_send->setEnabled(button.enabled);

    refreshPlaceholder();
    refreshProgressRow();
}

// Disabled while a request runs, the field loses the keyboard; it takes it
// back with the reply unless the user has put it somewhere else meanwhile.
void AssistantPanel::followFocus(bool fieldEnabled)
{
    // Only a send made from the focused field brings the focus back.
    if (!m_refocusAfterReply)
        return;
    if (!fieldEnabled) {
        if (!m_focusWhileWaiting)
            m_focusWhileWaiting = QPointer<QWidget>(QApplication::focusWidget());
        return;
    }
    // Nothing noted yet: the send has not locked the field so far.
    if (!m_focusWhileWaiting)
        return;
    // If focus is still where it landed, the user has not moved it, so the field takes it back;
    // either way the note is dropped.
    if (QApplication::focusWidget() == m_focusWhileWaiting->data())
        m_field->setFocus(Qt::OtherFocusReason);
    m_refocusAfterReply = false;
    m_focusWhileWaiting.reset();
}

void AssistantPanel::refreshPlaceholder()
{
    const std::optional<AssistantChat::Placeholder> wanted = m_chat->placeholder();
    // Equal placeholders are not rebuilt, so refreshes that change nothing else leave the widget
    // in place.
    if (wanted == m_placeholderShown)
        return;
    m_placeholderShown = wanted;
    m_transcript->setPlaceholder(
        wanted ? new ContentUnavailableWidget(wanted->title, wanted->symbol, wanted->description) : nullptr);
    if (QWidget* placeholder = m_transcript->placeholder())
        placeholder->setObjectName(QStringLiteral("transcriptPlaceholder"));
}

void AssistantPanel::refreshProgressRow()
{
    const bool shown = m_chat->bindings().isStreaming();
    // Acts only on a change: a row is made when streaming starts and removed when it ends, so its
    // text is that of the request that started it.
    if (shown == (m_transcript->progressRow() != nullptr))
        return;
    m_transcript->setProgressRow(shown ? new ProgressRow(m_chat->waitingText()) : nullptr);
}

void AssistantPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
}

void AssistantPanel::applyPalette()
{
    const QColor secondary = secondaryColor(palette());
    setTextColor(m_projectName, secondary);
    setTextColor(m_noticeText, secondary);
    // The notice symbol is sized to the notice text's line height and tinted secondary.
    SymbolIcon::apply(m_noticeSymbol, QStringLiteral("play.rectangle"), QFontMetrics(m_noticeText->font()).height(),
                      secondary);
    // The symbol's tint follows the palette as it is drawn.
    const QString symbol = SymbolIcon::symbolOf(m_send);
    // Before the first refresh the button has no symbol and is left alone.
    if (!symbol.isEmpty())
        SymbolIcon::apply(m_send, symbol);
}
