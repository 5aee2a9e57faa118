#pragma once

#include <QMenu>

class QAction;

// A context menu whose destructive actions read in red.
class ContextMenu : public QMenu {
    Q_OBJECT
public:
    explicit ContextMenu(QWidget* parent = nullptr);

    static void markDestructive(QAction* action);
    static bool isDestructive(const QAction* action);
    // The red of destructive texts over the given palette's window colour.
    static QColor destructiveColor(const QPalette& palette);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};
