#pragma once

#include <nlohmann/json.hpp>

#include <QString>

// The page file operations: the default content of a page and the writes of
// a page file with its bindings file.
namespace SurfacePage {

nlohmann::json welcomeSurface(const QString& title);
// A Card holding one Text whose id is the card's followed by "-text".
nlohmann::json featureCard(const QString& id, const QString& title, const QString& text);

}  // namespace SurfacePage
