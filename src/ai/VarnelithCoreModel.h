#pragma once

#include <QString>
#include <optional>

// The maker's local model. For now only its folder lookup; loading and the
// chat turns build on the runtime in src/llm.
class VarnelithCoreModel {
public:
    // The first candidate folder holding "config.json"; looked up anew on
    // every call, never cached.
    static std::optional<QString> modelDirectory();
};
