#pragma once

// When the assistant chat panel shows beside the tab content, and how wide.
struct ChatPanelRule {
    static constexpr int minimumWidth = 240;

    // Without the system model the panel stays hidden whatever the user
    // wishes; with it, the wish alone decides.
    static bool isShown(bool systemModelAvailable, bool showChatAssistant)
    {
        return systemModelAvailable && showChatAssistant;
    }

    // A quarter of the main area, never under minimumWidth (so below 960 it
    // takes more than a quarter).
    static int width(int measuredWidth)
    {
        const int quarter = measuredWidth / 4;
        return quarter > minimumWidth ? quarter : minimumWidth;
    }
};
