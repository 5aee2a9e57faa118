/*
 * Runs one chat exchange at a time over three bindings. sendChatMessage records a Request, posts
 * the user's text and starts the responder's future; settle posts the reply once it arrives;
 * stopChatRequest cancels that future and posts a stopped notice at once. m_request holds the
 * latest request, so Stop and the waiting text know its project and kind. The rule functions are
 * static over plain values, and the const overloads feed them the current state and bindings.
 */
#include "ui/workspace/AssistantChat.h"

#include "state/AppState.h"
#include "state/StateAsync.h"

const QString& AssistantChat::stoppedText()
{
    static const QString text = QStringLiteral("Stopped.");
    return text;
}

const QString& AssistantChat::progressText()
{
    static const QString text = QStringLiteral("Generating your update…");
    return text;
}

const QString& AssistantChat::questionProgressText()
{
    static const QString text = QStringLiteral("Looking into your question…");
    return text;
}

const QString& AssistantChat::offlineNotice()
{
    static const QString text = QStringLiteral("Preview offline — AI edits are saved to this project.");
    return text;
}

AssistantChat::AssistantChat(AppState& state, Bindings bindings, QObject* parent)
    : QObject(parent),
      m_state(&state),
      m_bindings(std::move(bindings)),
      m_respond([&state](const QString& message) { return state.respond(message); })
{
}

void AssistantChat::setRespond(Respond respond) { m_respond = std::move(respond); }

void AssistantChat::sendChatMessage()
{
    const QString text = m_bindings.chatInput().trimmed();
    if (text.isEmpty() || m_bindings.isStreaming())
        return;
    // Known before the bindings change: their observers draw the waiting text.
    auto request = std::make_shared<Request>();
    if (m_state->activeProject())
        request->projectName = m_state->activeProject()->name;
    // A message that does not change the project counts as a question, which selects the question
    // waiting text.
    request->question = !m_state->chatMessageChangesProject(text);
    m_request = request;
    m_bindings.chatInput.set(QString());
    m_state->appendChatMessage(ChatMessage::make(ChatMessage::Role::user, text));
    m_bindings.isStreaming.set(true);

    // The responder is called after isStreaming is already true, so a second send in the meantime
    // returns at the check above.
    const QFuture<QString> reply = m_respond(text);
    // The handle is the router's own future: cancelling it reaches the work it awaits.
    m_bindings.chatTask.set(QFuture<void>(reply));
    // The continuation gets the request captured here, not whatever m_request holds by the time
    // the reply settles.
    StateAsync::whenSettled(this, reply, [this, request](const QFuture<QString>& settled) { settle(request, settled); });
    emit changed();
}

void AssistantChat::settle(const std::shared_ptr<Request>& request, const QFuture<QString>& reply)
{
    // Stop has already ended the streaming and said so; a late reply would
    // contradict it. Stop cancels this very future, and cancelling marks even
    // one that finished before its continuation ran.
    if (reply.isCanceled() || reply.resultCount() == 0)
        return;
    // With a result present, the reply text goes to the project the request was asked in.
    appendTo(*request, ChatMessage::make(ChatMessage::Role::assistant, reply.result()));
    // The handle stays until the next send replaces it or Stop clears it.
    m_bindings.isStreaming.set(false);
    emit changed();
}

void AssistantChat::stopChatRequest()
{
    // With no task recorded nothing is cancelled, but the stopped notice is still posted.
    if (std::optional<QFuture<void>> task = m_bindings.chatTask())
        task->cancel();
    m_bindings.chatTask.set(std::nullopt);
    m_bindings.isStreaming.set(false);
    // Before any request, the notice goes to the open project, or to the current transcript when
    // no project is open.
    Request stopped;
    if (m_request) {
        stopped = *m_request;
    } else if (m_state->activeProject()) {
        stopped.projectName = m_state->activeProject()->name;
    }
    appendTo(stopped, ChatMessage::make(ChatMessage::Role::assistant, stoppedText()));
    emit changed();
}

void AssistantChat::appendTo(const Request& request, const ChatMessage& message)
{
    // A reply belongs to the project it was asked about, even when another
    // one is open by now.
    if (request.projectName)
        m_state->appendChatMessageToProject(*request.projectName, message);
    else
        m_state->appendChatMessage(message);
}

bool AssistantChat::isBlank(const QString& text) { return text.trimmed().isEmpty(); }

// No project is checked first: with hasProject false that placeholder wins even over an empty
// transcript; a project with messages gets none.
std::optional<AssistantChat::Placeholder> AssistantChat::placeholder(bool hasProject, bool transcriptEmpty)
{
    if (!hasProject)
        return Placeholder{QStringLiteral("No project selected"), QStringLiteral("sparkles"),
                           QStringLiteral("Create or select a project to start a conversation with the Assistant.")};
    if (transcriptEmpty)
        return Placeholder{QStringLiteral("Ask about your project"), QStringLiteral("sparkles"),
                           QStringLiteral("The Assistant answers questions about your project and its live data. "
                                          "It's powered by your local language model.")};
    return std::nullopt;
}

bool AssistantChat::fieldEnabled(bool isStreaming, bool isRetryingPreservation)
{
    return !isStreaming && !isRetryingPreservation;
}

// Checked in order: while streaming the stop symbol is enabled and stops; during a preservation
// retry it shows disabled; otherwise the send arrow is enabled only for non-blank input, so "  "
// leaves it disabled.
AssistantChat::SendButton AssistantChat::sendButton(bool isStreaming, bool isRetryingPreservation,
                                                    const QString& chatInput)
{
    if (isStreaming)
        return {QStringLiteral("stop.circle"), true, true};
    if (isRetryingPreservation)
        return {QStringLiteral("stop.circle"), false, false};
    return {QStringLiteral("arrow.up.circle.fill"), !isBlank(chatInput), false};
}

QString AssistantChat::prompt(const QString& currentPage)
{
    return QStringLiteral("Ask about “") + currentPage + QStringLiteral("”…");
}

// For example (none, 3) is false on the first build, (3, 3) false, (3, 0) false as nothing is left
// to show, and (2, 3) true.
bool AssistantChat::scrollsToLast(std::optional<qsizetype> previous, qsizetype now)
{
    return previous && *previous != now && now > 0;
}

std::optional<AssistantChat::Placeholder> AssistantChat::placeholder() const
{
    return placeholder(m_state->activeProject().has_value(), m_state->chatMessages().isEmpty());
}

bool AssistantChat::fieldEnabled() const
{
    return fieldEnabled(m_bindings.isStreaming(), m_state->isRetryingPreservation());
}

AssistantChat::SendButton AssistantChat::sendButton() const
{
    return sendButton(m_bindings.isStreaming(), m_state->isRetryingPreservation(), m_bindings.chatInput());
}

const QString& AssistantChat::waitingText() const
{
    // With no request yet, the change wording is used.
    return m_request && m_request->question ? questionProgressText() : progressText();
}

void AssistantChat::pressSendButton()
{
    // One button in two roles, chosen by isStreaming at the moment of the press.
    if (m_bindings.isStreaming())
        stopChatRequest();
    else
        sendChatMessage();
}
