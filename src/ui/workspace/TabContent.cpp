/*
 * Maps a right-hand tab plus four state flags to the kind of content the main area shows. It also
 * gives each kind its width cap and, for placeholder kinds, a title, symbol name and description.
 * choose decides; maximumWidth and placeholder read only the resulting kind.
 */
#include "ui/workspace/TabContent.h"

TabContent::Kind TabContent::choose(RightTab tab, const Inputs& inputs)
{
    switch (tab) {
    case RightTab::database:
        return inputs.hasProject ? Kind::databaseView : Kind::databasePlaceholder;
    case RightTab::design:
        return inputs.hasProject ? Kind::designView : Kind::designPlaceholder;
    case RightTab::preview:
        // Preview needs both a running server and a URL; either one alone gives the placeholder.
        return inputs.serverRunning && inputs.hasPreviewURL ? Kind::previewLayout : Kind::previewPlaceholder;
    case RightTab::editor:
        return Kind::editorLayout;
    case RightTab::header:
        return Kind::siteChromeHeader;
    case RightTab::footer:
        return Kind::siteChromeFooter;
    case RightTab::source:
        // No project is checked before files, so a project without files gets its own text.
        if (!inputs.hasProject)
            return Kind::sourceNoProject;
        return inputs.hasSourceFiles ? Kind::sourceBrowser : Kind::sourceNoFiles;
    case RightTab::settings:
        return inputs.hasProject ? Kind::aiSettings : Kind::settingsPlaceholder;
    }
    // Reached only for a tab value outside the cases above.
    return Kind::databasePlaceholder;
}

int TabContent::maximumWidth(Kind kind)
{
    return kind == Kind::designView || kind == Kind::aiSettings ? formMaximumWidth : unbounded;
}

// Every placeholder below has a non-empty title, so the title decides. previewPlaceholder gets
// empty texts here and so counts as no placeholder; it has a view of its own.
bool TabContent::isPlaceholder(Kind kind) { return !placeholder(kind).title.isEmpty(); }

TabContent::Placeholder TabContent::placeholder(Kind kind)
{
    const QString noProject = QStringLiteral("No project selected");
    switch (kind) {
    case Kind::databasePlaceholder:
        return {noProject, QStringLiteral("tablecells"), QStringLiteral("Select a project to define its database.")};
    case Kind::designPlaceholder:
        return {noProject, QStringLiteral("paintpalette"), QStringLiteral("Select a project to edit its design system.")};
    case Kind::sourceNoProject:
        return {noProject, QStringLiteral("doc.text"), QStringLiteral("Select a project to browse its source files.")};
    case Kind::sourceNoFiles:
        return {QStringLiteral("No source files loaded"), QStringLiteral("doc.text"),
                QStringLiteral("Start the project server to load its files.")};
    case Kind::settingsPlaceholder:
        return {noProject, QStringLiteral("gearshape"),
                QStringLiteral("Settings apply to the selected project, create or select one first.")};
    default:
        return {};
    }
}
