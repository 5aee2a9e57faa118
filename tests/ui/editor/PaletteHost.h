#pragma once

// The palette's host in tests: the document and selection it owns, and
// every write and call it receives, in order.

#include "OutlineHost.h"
#include "ui/editor/SurfacePaletteModel.h"

#include <nlohmann/json.hpp>

#include <optional>

struct PaletteHost {
    nlohmann::json surface = OutlineHost::fixture();
    QSet<QString> selected;
    QStringList calls;

    SurfacePaletteModel::Inputs inputs(std::optional<QSet<QString>> allowed = std::nullopt)
    {
        return {{[this] { return surface; },
                 [this](const nlohmann::json& value) {
                     surface = value;
                     calls << "surface";
                 }},
                {[this] { return selected; },
                 [this](const QSet<QString>& value) {
                     selected = value;
                     calls << "selection";
                 }},
                [this] { calls << "commit"; },
                [this] { calls << "dismiss"; },
                std::move(allowed)};
    }
};
