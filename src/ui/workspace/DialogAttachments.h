#pragma once

#include "ui/common/SheetPresenter.h"

#include <QList>
#include <QObject>

class QMessageBox;
class QWidget;
class WorkspaceState;
struct AppProject;
struct ProjectOperations;

// The workspace window's two confirmations and five sheets, each presented
// by its piece of state, attached in a fixed order: delete project, rename,
// new project, replacement question, new page, filter, delete page.
class DialogAttachments : public QObject {
    Q_OBJECT
public:
    static constexpr SheetPresenter::Frame renameFrame{16, 24, 340};
    static constexpr SheetPresenter::Frame newProjectFrame{16, 24, 340};
    static constexpr SheetPresenter::Frame preservationFrame{18, 26, 440};
    static constexpr SheetPresenter::Frame newPageFrame{16, 24, 360};
    static constexpr SheetPresenter::Frame filterFrame{16, 20, 380};

    DialogAttachments(QWidget* host, WorkspaceState& workspace, const ProjectOperations& operations,
                      QObject* parent = nullptr);

    // In the order of attachment.
    const QList<SheetPresenter*>& presenters() const { return m_presenters; }
    SheetPresenter* presenter(const QString& dialogName) const;

    // A confirmation: the title as the main text (desktops may draw no
    // window title on a window-modal dialog), the message below, a
    // destructive button, then "Cancel", which Escape presses.
    static QMessageBox* confirmation(QWidget* parent, const QString& title, const QString& message,
                                     const QString& destructiveTitle);
    static QString deleteProjectButtonTitle(const QString& name);
    static QString deletePageButtonTitle(const QString& page);
    static QString deletePageMessage(const QString& page);
    static const QString& deleteProjectMessage();

private:
    SheetPresenter* attach(SheetPresenter::Presentation presentation);

    QWidget* m_host;
    WorkspaceState* m_workspace;
    const ProjectOperations* m_operations;
    QList<SheetPresenter*> m_presenters;
};
