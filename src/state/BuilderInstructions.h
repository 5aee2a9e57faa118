#pragma once

#include <QString>

// The generator's standing instructions for project edits, and the reply to a
// request outside website work, which quotes the same sentence.
namespace BuilderInstructions {

// Fifteen lines joined by line feeds, none at the end.
QString text();
// The sentence the instructions tell the model to answer with.
QString outOfScopeReply();

}  // namespace BuilderInstructions
