#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Asks the user for the folder to export into: an existing one, or a new
// one under a name typed (or the suggested name kept), which is made empty
// when the user confirms. `done` gets the folder, or nothing when the
// chooser was closed without one or could not be shown. Tests put their own
// chooser in its place.
class FolderChooser {
public:
    using Done = std::function<void(const std::optional<QString>&)>;

    virtual ~FolderChooser() = default;
    // A window-modal file dialog over `parent`'s window, opened in the
    // Documents folder with a free variant of `suggestedName` proposed.
    virtual void chooseFolder(QWidget* parent, const QString& suggestedName, Done done);
};
