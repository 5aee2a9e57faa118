#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QMessageBox;
class QWidget;

// The one way the program shows a modal alert. The program's own shows a
// plain-text message box over the active window; tests script the answer.
class AlertPresenter {
public:
    enum class Style { Informational, Warning, Critical };
    struct Alert {
        QString title;
        QString text;
        Style style = Style::Informational;
        QStringList buttons;  // first is the default
        // The window the box belongs to; none: the active window.
        QWidget* parent = nullptr;
    };
    // Returns the index of the chosen button.
    using Handler = std::function<int(const Alert&)>;

    static int present(const Alert& alert);
    // Tests only; an empty handler restores the message box.
    static void setHandlerForTesting(Handler handler);

    // The message box the program shows, not yet run (tests grab it).
    static QMessageBox* makeMessageBox(const Alert& alert);
};
