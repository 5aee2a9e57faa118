#pragma once

#include "ui/workspace/AssistantChat.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class ChatInputField;
class ChatTranscriptModel;
class ChatTranscriptView;
class QLabel;
class QToolButton;
class WorkspaceState;

// The chat column: a header naming the project, a notice while its preview
// is offline, the transcript with its placeholder and progress row, a divider
// and the input bar. It owns no data: the transcript is the state's, the
// input, the streaming flag and the request handle are its host's.
class AssistantPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int horizontalInset = 12;
    static constexpr int noticeSpacing = 8;
    static constexpr int sendSymbolSize = 18;

    AssistantPanel(AppState& state, AssistantChat::Bindings bindings, QWidget* parent = nullptr);
    // The window's panel: bound to the window's own chat values, and shown
    // anew whenever one of them changes.
    explicit AssistantPanel(WorkspaceState& workspace, QWidget* parent = nullptr);

    AssistantChat& chat() const { return *m_chat; }

    // Shows the state and the bindings as they are now; the host calls it
    // when it changes a bound value itself.
    void refresh();

    // The parts, for tests.
    QLabel* projectLabel() const { return m_projectName; }
    QWidget* notice() const { return m_notice; }
    ChatTranscriptView* transcript() const { return m_transcript; }
    ChatTranscriptModel* transcriptModel() const { return m_model; }
    QWidget* inputBar() const { return m_inputBar; }
    ChatInputField* inputField() const { return m_field; }
    QToolButton* sendButton() const { return m_send; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildHeader(QLayout* column);
    void buildNotice(QLayout* column);
    void buildInputBar(QLayout* column);
    void refreshPlaceholder();
    void followFocus(bool fieldEnabled);
    void refreshProgressRow();
    void applyPalette();

    AppState* m_state;
    AssistantChat* m_chat;
    QLabel* m_projectName = nullptr;
    QWidget* m_notice = nullptr;
    QLabel* m_noticeSymbol = nullptr;
    QLabel* m_noticeText = nullptr;
    ChatTranscriptModel* m_model = nullptr;
    ChatTranscriptView* m_transcript = nullptr;
    QWidget* m_inputBar = nullptr;
    ChatInputField* m_field = nullptr;
    // Whether the field had the keyboard when the running request was sent,
    // and where the keyboard went when the field was locked.
    bool m_refocusAfterReply = false;
    std::optional<QPointer<QWidget>> m_focusWhileWaiting;
    QToolButton* m_send = nullptr;
    std::optional<AssistantChat::Placeholder> m_placeholderShown;
};
