/*
 * Builds a transcript line with a fresh random id.
 */
#include "state/ChatMessage.h"

ChatMessage ChatMessage::make(Role role, const QString& text) { return {QUuid::createUuid(), role, text}; }
