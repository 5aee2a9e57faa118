/*
 * Writes scripted model folders by passing the script as JSON to a Python writer and reading back
 * its JSON answer, and loads such folders through the runtime. write maps each Script field to a
 * request key, runs the writer with the folder as its argument, and turns exit code 2 into
 * ScriptRefused and any other non-zero code into std::runtime_error. load and turnReply do not
 * involve the writer.
 */
#include "support/ModelKit.h"

#include "llm/ModelContainer.h"
#include "llm/TokenizerBPE.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

namespace TestSupport {

namespace {

// The names the writer expects; the return after the switch only covers a value outside the enum.
const char* weightsName(ModelKit::Weights w) {
    switch (w) {
    case ModelKit::Weights::f32: return "f32";
    case ModelKit::Weights::bf16: return "bf16";
    case ModelKit::Weights::q4: return "q4";
    case ModelKit::Weights::q8: return "q8";
    }
    return "f32";
}

}  // namespace

ModelKit::Folder ModelKit::write(const Script& script, const std::filesystem::path& folder) {
    nlohmann::json rules = nlohmann::json::array();
    for (const Rule& r : script.rules) {
        nlohmann::json rule = {{"trigger", r.trigger}, {"reply", r.reply}};
        // Chunks are sent only when given, so otherwise the writer cuts the reply itself.
        if (!r.chunks.empty()) rule["chunks"] = r.chunks;
        rules.push_back(std::move(rule));
    }
    nlohmann::json request = {{"rules", rules},
                              {"default", script.defaultReply},
                              {"weights", weightsName(script.weights)},
                              {"group_size", script.groupSize},
                              {"context_window", script.contextWindow},
                              {"chat_template", script.chatTemplate},
                              {"end_marker_stops", script.endMarkerStops},
                              {"shape", script.shape == Shape::tiny ? "tiny" : "qwen2-0.5b"}};
    // The key is left out unless the script sets a seed.
    if (script.randomSeed) request["random_seed"] = *script.randomSeed;
    // The large random shape writes a few hundred megabytes.
    const int timeoutMs = script.shape == Shape::tiny ? 120000 : 600000;
    const ProcessResult result =
        run(QStringLiteral("/usr/bin/python3"),
            {sourceDir() + QStringLiteral("/tests/llm/reference/model_kit.py"), QString::fromStdString(folder.string())},
            QByteArray::fromStdString(request.dump()), {}, timeoutMs);
    // Exit code 2 carries the writer's reason on stderr; a timeout (-2) or crash (-3) from run
    // ends in the generic error below.
    if (result.exitCode == 2) throw ScriptRefused(result.err.trimmed().toStdString());
    if (result.exitCode != 0)
        throw std::runtime_error("model_kit.py failed (" + std::to_string(result.exitCode) +
                                 "): " + result.err.toStdString());
    // Stdout must be one JSON object with vocab_size and replies; parse or at() throws on anything
    // else.
    const nlohmann::json answer = nlohmann::json::parse(result.out.toStdString());
    Folder written;
    written.path = folder;
    written.vocabularySize = answer.at("vocab_size").get<int>();
    written.replyChunks = answer.at("replies").get<std::vector<std::vector<std::string>>>();
    return written;
}

std::shared_ptr<const llm::ModelContainer> ModelKit::load(const std::filesystem::path& folder) {
    return llm::ModelContainer::load(folder, [](const std::filesystem::path& f) -> std::shared_ptr<const llm::Tokenizer> {
        return llm::TokenizerBPE::fromFolder(f);
    });
}

std::string ModelKit::turnReply(const Script& script, const std::string& reply) {
    // With endMarkerStops, generation halts at the end marker so it never appears in the reply;
    // otherwise it is produced as text and follows the reply.
    return script.endMarkerStops ? reply : reply + "<|im_end|>";
}

}  // namespace TestSupport
