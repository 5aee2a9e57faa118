#pragma once

#include "ai/ChatIntent.h"
#include "ai/GenerationResult.h"

#include <QString>
#include <QUuid>

// A proposed full replacement of a page, parked until the user decides to
// apply it, retry with preservation or cancel. Never stored.
struct PreservationChoice {
    QUuid id = QUuid::createUuid();  // new for each choice
    QString projectName;  // the project the request ran for
    QString page;         // the page that was current when the request started
    QString verb;         // "adding to" for an add request, "editing" otherwise
    QString prompt;       // the request text as sent to the generator
    ChatIntent intent;
    GenerationResult replacement;

    bool operator==(const PreservationChoice& other) const
    {
        return id == other.id && projectName == other.projectName && page == other.page && verb == other.verb
            && prompt == other.prompt && intent == other.intent && replacement == other.replacement;
    }
};
