#pragma once

// The inspector's side of a property row in tests: one node in a real surface
// document, written through the tree operations the inspector uses, with
// every commit recorded and the new stored value handed back to the row.

#include "support/TestSupport.h"
#include "surface/SurfaceTree.h"
#include "ui/editor/inspector/SurfacePropertyRowModel.h"

#include <QTimer>

#include <functional>
#include <vector>

struct PropertyRowHost {
    using Value = SurfacePropertyRowModel::Value;

    nlohmann::json surface;
    std::vector<Value> commits;
    // Receives the stored value after each write (the row's setValue).
    std::function<void(const Value&)> onStored;

    // A node "n1" of type "Text" under a page root, with `key` set when `value` is given.
    PropertyRowHost(const QString& key, const Value& value)
    {
        nlohmann::json node = {{"id", "n1"}, {"type", "Text"}};
        if (value)
            node[key.toStdString()] = *value;
        surface = {{"surface", "main"},
                   {"root", {{"id", "page"}, {"type", "Page"}, {"children", nlohmann::json::array({node})}}}};
    }

    Value stored(const QString& key) const
    {
        const auto path = SurfaceTree::path(QStringLiteral("n1"), surface);
        const auto node = path ? SurfaceTree::node(*path, surface) : std::nullopt;
        if (!node || !node->contains(key.toStdString()))
            return std::nullopt;
        return node->at(key.toStdString());
    }

    SurfacePropertyRowModel::Commit commitFor(const QString& key)
    {
        return [this, key](const Value& value) {
            commits.push_back(value);
            const auto path = SurfaceTree::path(QStringLiteral("n1"), surface);
            if (!path)
                return;
            surface = SurfaceTree::updateNode(*path, surface, [&](nlohmann::json& node) {
                if (value)
                    node[key.toStdString()] = *value;
                else
                    node.erase(key.toStdString());
            });
            if (onStored)
                onStored(stored(key));
        };
    }
};

// Same JSON type and value: nlohmann's == takes 3 and 3.0 for equal.
inline bool sameJSON(const PropertyRowHost::Value& a, const PropertyRowHost::Value& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->dump() == b->dump() && a->is_number_float() == b->is_number_float());
}

inline std::string describe(const PropertyRowHost::Value& value)
{
    return value ? value->dump() + " (" + value->type_name() + (value->is_number_float() ? ", float" : "") + ")"
                 : std::string("no value");
}

// Long enough for any pending delayed commit to have fired, even under load:
// waits for a marker timer started after it, which cannot fire first.
inline void letPendingCommitsFire()
{
    bool fired = false;
    QTimer::singleShot(SurfacePropertyRowModel::commitDelayMs * 2, [&] { fired = true; });
    TestSupport::waitUntil([&] { return fired; }, 60000);
}
