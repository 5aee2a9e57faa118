#pragma once

#include <nlohmann/json.hpp>

#include <string>

// Compact tree notation for surface tests: "r[a b:Card[x] c]" is a root "r"
// with children a, b (a Card holding x) and c. A node with brackets defaults
// to type "Stack", one without to "Text"; "_" stands for a node without id.
namespace TreeShapes {

inline nlohmann::json parseNode(const std::string& text, size_t& at)
{
    std::string id;
    std::string type;
    while (at < text.size() && text[at] != ' ' && text[at] != '[' && text[at] != ']' && text[at] != ':')
        id += text[at++];
    if (at < text.size() && text[at] == ':') {
        ++at;
        while (at < text.size() && text[at] != ' ' && text[at] != '[' && text[at] != ']')
            type += text[at++];
    }
    nlohmann::json node = nlohmann::json::object();
    if (id != "_")
        node["id"] = id;
    if (at < text.size() && text[at] == '[') {
        ++at;
        nlohmann::json kids = nlohmann::json::array();
        while (at < text.size() && text[at] != ']') {
            if (text[at] == ' ') {
                ++at;
                continue;
            }
            kids.push_back(parseNode(text, at));
        }
        ++at;
        node["children"] = kids;
        node["type"] = type.empty() ? "Stack" : type;
    } else {
        node["type"] = type.empty() ? "Text" : type;
    }
    return node;
}

// A document {"surface": "test", "root": ...} from the notation.
inline nlohmann::json doc(const std::string& shape)
{
    size_t at = 0;
    return {{"surface", "test"}, {"root", parseNode(shape, at)}};
}

inline std::string nodeShape(const nlohmann::json& node)
{
    std::string out = node.contains("id") && node["id"].is_string() ? node["id"].get<std::string>() : "_";
    if (node.contains("children") && node["children"].is_array() && !node["children"].empty()) {
        out += '[';
        bool first = true;
        for (const auto& child : node["children"]) {
            if (!first)
                out += ' ';
            first = false;
            out += child.is_object() ? nodeShape(child) : std::string("?");
        }
        out += ']';
    }
    return out;
}

// The ids of a document's tree in the notation (types left out).
inline std::string shape(const nlohmann::json& document)
{
    return nodeShape(document.at("root"));
}

}  // namespace TreeShapes
