#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Asks the user for one existing folder. `done` gets the folder, or nothing
// when the chooser was closed without one or could not be shown. Tests put
// their own chooser in its place.
class FolderChooser {
public:
    using Done = std::function<void(const std::optional<QString>&)>;

    virtual ~FolderChooser() = default;
    // A window-modal file dialog over `parent`'s window.
    virtual void chooseFolder(QWidget* parent, Done done);
};
