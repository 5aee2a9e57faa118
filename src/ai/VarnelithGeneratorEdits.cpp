#include "ai/VarnelithGenerator.h"

#include "ai/VarnelithAIError.h"
#include "common/JsonDecode.h"
#include "common/ModelText.h"

#include <nlohmann/json.hpp>

// ---- The edit record's JSON form ----

nlohmann::json GeneratedProjectEdit::toJson() const
{
    nlohmann::json list = nlohmann::json::array();
    for (const GeneratedProjectFile& file : files)
        list.push_back(file.toJson());
    return {{"summary", summary.toStdString()}, {"files", std::move(list)}};
}

std::optional<GeneratedProjectEdit> GeneratedProjectEdit::fromJson(const nlohmann::json& value)
{
    if (!value.is_object() || !value.contains("summary") || !value.contains("files"))
        return std::nullopt;
    auto summary = JsonDecode::string(value.at("summary"));
    const nlohmann::json& list = value.at("files");
    if (!summary || !list.is_array())
        return std::nullopt;
    GeneratedProjectEdit edit{std::move(*summary), {}};
    edit.files.reserve(list.size());
    for (const nlohmann::json& entry : list) {
        auto file = GeneratedProjectFile::fromJson(entry);
        if (!file)
            return std::nullopt;
        edit.files.push_back(std::move(*file));
    }
    return edit;
}

// ---- System-model replies ----

QString VarnelithGenerator::replyShapeParagraph()
{
    // The system models get plain text only, with no schema of their own, so
    // the instructions show the one shape decodeProjectEdit reads.
    return QStringLiteral(
        "\n\nReply with one JSON object of this shape: "
        "{\"summary\": string, \"files\": [{\"path\": string, \"contents\": string}]}");
}

GeneratedProjectEdit VarnelithGenerator::decodeProjectEdit(const QString& reply)
{
    const std::optional<QString> span = ModelText::bracedSpan(reply);
    if (!span)
        throw VarnelithAIError::noSafeChanges();
    const nlohmann::json json = nlohmann::json::parse(span->toStdString(), nullptr, false);
    // Paths are not checked here: the project store checks every one before it writes.
    std::optional<GeneratedProjectEdit> edit =
        json.is_discarded() ? std::nullopt : GeneratedProjectEdit::fromJson(json);
    if (!edit)
        throw VarnelithAIError::varnelithCoreInvalidOutput();
    return std::move(*edit);
}
