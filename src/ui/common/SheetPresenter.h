#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include <QDialog>
class QWidget;

// Presents one dialog of the workspace from a piece of state: opens it
// window-modal when the state is set, closes it when the state is cleared,
// and writes the reset when anything else closes it (its buttons, Escape,
// the window's close button). A presentation identified by a value (a
// project's name, a choice's id) is built anew when the value changes while
// shown. Sheets stand in as window-modal dialogs whose content sits in a
// leading-aligned column of a fixed width; the height follows the content.
// The dialogs carry dialog hints (close button only); the maker of each
// dialog gives it its own title, which the window manager shows.
class SheetPresenter : public QObject {
    Q_OBJECT
public:
    struct Frame {
        int spacing = 16;
        int margin = 24;
        int width = 340;
    };

    struct Presentation {
        QString name;  // the dialog's object name
        std::function<bool()> isPresented;
        // Empty when the presentation has no identity of its own.
        std::function<QString()> identity;
        std::function<QDialog*(QWidget* parent)> makeDialog;
        std::function<void()> reset;
    };

    SheetPresenter(QWidget* host, Presentation presentation, QObject* parent = nullptr);
    ~SheetPresenter() override;

    // Follows the state: call whenever it may have changed.
    void update();
    QDialog* dialog() const { return m_dialog; }

    // A dialog holding `content` in the sheet frame.
    static QDialog* framedSheet(QWidget* parent, const Frame& frame, QWidget* content);

private:
    void open();
    void close();

    QPointer<QWidget> m_host;
    Presentation m_presentation;
    QPointer<QDialog> m_dialog;
    QString m_shownIdentity;
    bool m_closing = false;
};
