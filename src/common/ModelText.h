#pragma once

#include <QString>
#include <optional>

// Finding the JSON object in a language model's reply. Every reader of model
// text uses this one span, so they all agree on where a document starts and ends.
namespace ModelText {

// The text from the first "{" through the last "}", searched by user-perceived
// characters: a brace joined with a combining mark is not a brace. None when
// either is missing or the first does not come before the last. White space
// at both ends is trimmed first.
std::optional<QString> bracedSpan(const QString& text);

}  // namespace ModelText
