#pragma once

#include <QObject>

// User defaults that more than one window shows. QSettings tells nobody about
// a write, so every write of these keys goes through here and each key has
// its change signal: the menu's toggle and the workspace's chat panel agree
// at once.
class SettingsNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* showChatAssistantKey = "showChatAssistant";

    // The process's notifier, made on first use on the main thread.
    static SettingsNotifier& shared();

    // "showChatAssistant"; true while the key is absent.
    bool showChatAssistant() const;
    // Writes the key at once; signals when the stored value changes.
    void setShowChatAssistant(bool value);

signals:
    void showChatAssistantChanged(bool value);

private:
    SettingsNotifier() = default;
};
