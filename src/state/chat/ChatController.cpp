// The chat router: every assistant message becomes a data page, an AI edit,
// the help text or a question, tried in that order.
#include "state/chat/ChatController.h"

#include "common/Text.h"
#include "data/DatabaseSchema.h"
#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "state/StateAsync.h"
#include "state/chat/DesignRequestParser.h"
#include "state/data/DataController.h"
#include "state/edits/EditsController.h"

#include <QMetaObject>
#include <QPromise>
#include <QThread>

#include <memory>

namespace {

// The names the data-page parser may pick from: tables the user kept and
// that have something to show.
QStringList pageTables(const DatabaseSchema& schema)
{
    QStringList names;
    for (const DatabaseSchema::Table& table : schema.tables) {
        if (table.included.value_or(true) && !table.fields.isEmpty())
            names << table.name;
    }
    return names;
}

bool mentionsPageWork(const QString& lowered)
{
    for (const char* word : {"page", "dashboard", "chart", "table"}) {
        if (lowered.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

}  // namespace

ChatController::ChatController(AppState& state, DataController& data, EditsController& edits,
                               VarnelithGenerator& generator, DesignFlow& design, QObject* parent)
    : QObject(parent), m_state(state), m_data(data), m_edits(edits), m_generator(generator), m_design(design)
{
}

const QString& ChatController::chatHelpText()
{
    static const QString text = QStringLiteral(
        "I build pages from your database tables — tell me something like “create a page with a downloads chart "
        "for the last 30 days”, or use the Table picker and Style menu above the preview. For a free-form AI "
        "edit, start your message with “ai” — for example: “ai add a pricing section with three cards”.");
    return text;
}

std::optional<QString> ChatController::aiEditPrompt(const QString& message)
{
    const QString lowered = Text::lowercased(message);
    if (!lowered.startsWith(QLatin1String("ai ")) && !lowered.startsWith(QLatin1String("ai:")))
        return std::nullopt;
    // Only "A"/"a" and "I"/"i" lower-case to those two letters, one code unit
    // each. The blanks and colons go whole: one carrying a combining mark is
    // part of the prompt.
    const QStringList clusters = Text::graphemeClusters(message.mid(2));
    qsizetype dropped = 0;
    for (const QString& cluster : clusters) {
        if (cluster != QLatin1String(" ") && cluster != QLatin1String(":"))
            break;
        ++dropped;
    }
    return message.mid(2 + dropped);
}

QFuture<QString> ChatController::respond(const QString& message)
{
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> reply = promise->future();
    promise->start();
    const auto settle = [promise](QFuture<QString> routed) {
        if (!routed.isCanceled() && routed.resultCount() > 0)
            promise->addResult(routed.result());
        else
            promise->future().cancel();
        promise->finish();
    };
    // A state gone before the queued call runs drops it, and with it the
    // promise, which then ends cancelled.
    const auto route = [this, message, reply, settle] {
        const QFuture<QString> routed = routeChatMessage(message);
        if (routed.isFinished())
            return settle(routed);
        StateAsync::forwardCancellation(this, reply, routed);
        StateAsync::whenSettled(this, routed, settle);
    };
    if (QThread::currentThread() == thread())
        route();
    else
        QMetaObject::invokeMethod(this, route, Qt::QueuedConnection);
    return reply;
}

bool ChatController::chatMessageChangesProject(const QString& message) const
{
    return aiEditPrompt(message).has_value()
        || DesignRequestParser::parse(message, pageTables(m_design.projectDatabase())).has_value();
}

QFuture<QString> ChatController::routeChatMessage(const QString& message)
{
    if (const std::optional<DesignRequestParser::Request> request =
            DesignRequestParser::parse(message, pageTables(m_design.projectDatabase())))
        return QtFuture::makeReadyFuture(m_data.buildPageFromRequest(*request));
    if (const std::optional<QString> prompt = aiEditPrompt(message))
        return m_edits.generateEdit(*prompt, ChatIntent::edit);
    if (mentionsPageWork(Text::lowercased(message)))
        return QtFuture::makeReadyFuture(chatHelpText());
    return answerQuestion(message);
}
