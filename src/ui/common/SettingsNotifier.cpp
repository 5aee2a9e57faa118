/*
 * One process-wide notifier, never deleted, that reads and writes the key through a fresh settings
 * object on each call.
 */
#include "ui/common/SettingsNotifier.h"

#include "common/Platform.h"

#include <QSettings>

SettingsNotifier& SettingsNotifier::shared()
{
    static SettingsNotifier* notifier = new SettingsNotifier;
    return *notifier;
}

bool SettingsNotifier::showChatAssistant() const
{
    return Platform::userDefaults()->value(QLatin1String(showChatAssistantKey), true).toBool();
}

void SettingsNotifier::setShowChatAssistant(bool value)
{
    const bool before = showChatAssistant();
    {
        // Synced and released before the signal, so receivers that read the key see the new value.
        const std::unique_ptr<QSettings> defaults = Platform::userDefaults();
        defaults->setValue(QLatin1String(showChatAssistantKey), value);
        defaults->sync();
    }
    if (before != value)
        emit showChatAssistantChanged(value);
}
