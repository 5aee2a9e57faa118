#include "surface/SurfacePageOperations.h"

using nlohmann::json;

namespace {

json textNode(const QString& id, const QString& text)
{
    return {{"type", "Text"}, {"id", id.toStdString()}, {"text", text.toStdString()}};
}

}  // namespace

json SurfacePage::featureCard(const QString& id, const QString& title, const QString& text)
{
    return {{"type", "Card"},
            {"id", id.toStdString()},
            {"title", title.toStdString()},
            {"children", json::array({textNode(id + QStringLiteral("-text"), text)})}};
}

json SurfacePage::welcomeSurface(const QString& title)
{
    const json header = {{"type", "PageHeader"},
                         {"id", "welcome-head"},
                         {"title", (QStringLiteral("Welcome to ") + title).toStdString()},
                         {"description", "A local-first page composed from Corvanelle components."}};
    const json intro = {
        {"type", "Card"},
        {"id", "welcome-intro"},
        {"title", "This page is yours"},
        {"children", json::array({textNode(QStringLiteral("welcome-intro-1"),
                                           QStringLiteral("Replace it any time — build your own pages in the Editor tab."))})}};
    const json grid = {
        {"type", "Grid"},
        {"id", "welcome-grid"},
        {"children",
         json::array({
             featureCard(QStringLiteral("f-editor"), QStringLiteral("Editor"),
                         QStringLiteral("Compose pages from Corvanelle components: pick, edit, move, delete.")),
             featureCard(QStringLiteral("f-design"), QStringLiteral("Design"),
                         QStringLiteral("Accent, appearance, corners, density and font — one place, every page.")),
             featureCard(QStringLiteral("f-database"), QStringLiteral("Database"),
                         QStringLiteral("Define your source of truth for the data from a local or remote database.")),
             featureCard(QStringLiteral("f-assistant"), QStringLiteral("Assistant"),
                         QStringLiteral("Ask questions about your pages — It's powered by your local language model.")),
         })}};
    return {{"surface", "welcome"},
            {"root", {{"type", "Stack"}, {"id", "welcome"}, {"gap", "medium"}, {"children", json::array({header, intro, grid})}}}};
}
