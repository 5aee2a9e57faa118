#pragma once

#include "surface/SurfacePageReaders.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <optional>

struct AppProject;

// The page file operations: the default content of a page and the writes of
// a page file with its bindings file. They run on the caller's thread and
// throw: SurfaceError (surfaceRejected, or the writer's refusal) or
// FileError. A surface refused by the validator writes nothing.
namespace SurfacePage {

nlohmann::json welcomeSurface(const QString& title);
// A Card holding one Text whose id is the card's followed by "-text".
nlohmann::json featureCard(const QString& id, const QString& title, const QString& text);

// Keeps the page file as "<file>.pre-surface" (never replacing an existing
// one) and rewrites the page with the welcome surface. No page file: nothing.
void convertForVisualEditing(const AppProject& project, const QString& page, const QString& title);
// Writes an edited surface into its page, keeping the page's declarations and
// its binding unless a new one is given.
void save(const nlohmann::json& surface, const AppProject& project, const QString& page,
          const std::optional<Binding>& binding = std::nullopt);
void writeDashboard(const DashboardGenerator::Output& output, const AppProject& project, const QString& page);

}  // namespace SurfacePage
