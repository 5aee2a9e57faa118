#pragma once

#include <QString>

// The script that tidies the chat page inside the assistant window: it removes
// the chat service's "powered by" branding and its voice-input buttons, now
// and whenever the page adds them later. `brandName` is the service's name
// (its words may be written together or apart on the page); with an empty
// name only the voice-input buttons go.
QString assistantCleanupScript(const QString& brandName);
