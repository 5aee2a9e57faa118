#pragma once

#include "ui/common/RightTab.h"

#include <QString>

// What the main area shows for a tab, decided from the state alone so the
// rule can be checked without building any widget.
struct TabContent {
    enum class Kind {
        databasePlaceholder,
        databaseView,
        designPlaceholder,
        designView,
        previewPlaceholder,
        previewLayout,
        editorLayout,
        siteChromeHeader,
        siteChromeFooter,
        sourceNoProject,
        sourceNoFiles,
        sourceBrowser,
        settingsPlaceholder,
        aiSettings,
    };

    // The inputs the choice reads from the application state.
    struct Inputs {
        bool hasProject = false;
        bool serverRunning = false;
        bool hasPreviewURL = false;
        bool hasSourceFiles = false;
    };

    // A content-unavailable view's texts.
    struct Placeholder {
        QString title;
        QString symbol;
        QString description;
    };

    // Width cap of the forms that do not fill the area.
    static constexpr int formMaximumWidth = 680;
    static constexpr int unbounded = -1;

    static Kind choose(RightTab tab, const Inputs& inputs);
    // formMaximumWidth for the design form and the settings view, else unbounded.
    static int maximumWidth(Kind kind);
    static bool isPlaceholder(Kind kind);
    // The placeholder's texts; empty for a kind that is no placeholder.
    static Placeholder placeholder(Kind kind);
};
