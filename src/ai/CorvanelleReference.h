#pragma once

#include <QString>

// The reference text that tells the system models which of the component
// library's building blocks to use. Built afresh from the bundled resources
// on every call; a missing or unreadable resource gives a fixed sentence
// instead, so no part of it can fail.
namespace CorvanelleReference {

// Preamble, playbook (3,600 characters at most), catalog lines, block recipes
// and the start of the library's readme; no final line feed.
QString promptText();
// The playbook's sections in their fixed order, stopping at the first that no
// longer fits within `limit` characters (grapheme clusters).
QString playbook(qsizetype limit);
// One line per named catalog entry: "Name — intent".
QString catalogLines();
// The first twelve block recipes: "id [category] — title: recipe".
QString blockRecipes();

}  // namespace CorvanelleReference
