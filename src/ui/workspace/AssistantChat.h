#pragma once

#include "state/ChatMessage.h"
#include "ui/common/Binding.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AppState;

// What the assistant panel does and shows, apart from its widgets: sending a
// message to the chat router, taking its reply, stopping it, and the rules
// for the placeholder, the input bar and following the conversation. The
// window owns the three values it works on and hands them in as bindings.
class AssistantChat : public QObject {
    Q_OBJECT
public:
    // The router's answer to one message, the whole reply at once.
    using Respond = std::function<QFuture<QString>(const QString&)>;

    struct Bindings {
        Binding<QString> chatInput;
        Binding<bool> isStreaming;
        Binding<std::optional<QFuture<void>>> chatTask;
    };

    struct Placeholder {
        QString title;
        QString symbol;
        QString description;
        bool operator==(const Placeholder&) const = default;
    };

    struct SendButton {
        QString symbol;
        bool enabled = false;
        bool stops = false;  // a click stops the request instead of sending
        bool operator==(const SendButton&) const = default;
    };

    static const QString& stoppedText();
    static const QString& progressText();
    // The waiting text while a question, not a change, is answered.
    static const QString& questionProgressText();
    static const QString& offlineNotice();

    AssistantChat(AppState& state, Bindings bindings, QObject* parent = nullptr);

    AppState& state() const { return *m_state; }
    const Bindings& bindings() const { return m_bindings; }
    // The state's router unless replaced (tests hand in futures they settle).
    void setRespond(Respond respond);

    // Sends the input field's text, trimmed; nothing for blank text or
    // while a request runs.
    void sendChatMessage();
    // Cancels the running request without waiting for it and says so in
    // the transcript at once.
    void stopChatRequest();

    // The rules, as plain functions of what they depend on.
    static bool isBlank(const QString& text);
    static std::optional<Placeholder> placeholder(bool hasProject, bool transcriptEmpty);
    static bool fieldEnabled(bool isStreaming, bool isRetryingPreservation);
    static SendButton sendButton(bool isStreaming, bool isRetryingPreservation, const QString& chatInput);
    static QString prompt(const QString& currentPage);
    // Whether a change of the transcript's length from `previous` (none on
    // the first build) to `now` moves the view to the last message.
    static bool scrollsToLast(std::optional<qsizetype> previous, qsizetype now);

    // The same rules over the current state and bindings.
    std::optional<Placeholder> placeholder() const;
    bool fieldEnabled() const;
    SendButton sendButton() const;
    // What the button does now: stop or send.
    void pressSendButton();
    // The waiting text of the latest request.
    const QString& waitingText() const;

signals:
    // After every write this object makes to its bindings.
    void changed();

private:
    // One request: the project it was asked in (none without an open
    // project) and whether it is a question rather than an edit.
    struct Request {
        std::optional<QString> projectName;
        bool question = false;
    };

    void appendTo(const Request& request, const ChatMessage& message);
    void settle(const std::shared_ptr<Request>& request, const QFuture<QString>& reply);

    AppState* m_state;
    Bindings m_bindings;
    Respond m_respond;
    std::shared_ptr<Request> m_request;  // the latest request, the one Stop stops
};
