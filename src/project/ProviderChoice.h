#pragma once

#include "project/AIProviderOption.h"

#include <QString>
#include <optional>

// Which provider a project may use: the local model counts only while its
// folder is installed. Kept beside the project store, which applies it to
// every manifest it reads, rather than with the model that loads the folder.
namespace ProviderChoice {

// The first candidate folder of the local model holding "config.json";
// looked up anew on every call, never cached.
std::optional<QString> localModelDirectory();

// The stored choice, foundation when there is none or when it names the
// local model and its folder is missing.
AIProviderOption effectiveProvider(std::optional<AIProviderOption> stored);

}  // namespace ProviderChoice
