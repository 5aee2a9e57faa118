/*
 * Builds the workspace window's seven modal sheets and confirmations, each as a SheetPresenter
 * given a name, a test of whether its piece of workspace or application state asks for it, a text
 * drawn from that state (left empty by some), a builder for the dialog and a last callback that
 * clears the state. Each presenter is tied to the change signal of its own state, so setting a
 * pending project, page or row leads to an update, and so does clearing it. Both confirmations
 * come from one builder whose destructive button is found again by its object name. The static
 * helpers supply the wording of the two delete confirmations.
 */
#include "ui/workspace/DialogAttachments.h"

#include "state/AppState.h"
#include "ui/common/ButtonText.h"
#include "ui/common/TextStyle.h"
#include "ui/common/WorkspaceState.h"
#include "ui/sidebar/ProjectNameSheet.h"
#include "ui/sidebar/ProjectOperations.h"
#include "ui/sidebar/ProjectSidebar.h"
#include "ui/sidebar/ProjectSidebarActions.h"
#include "ui/workspace/FilterSheet.h"
#include "ui/workspace/NewPageSheet.h"
#include "ui/workspace/PreservationQuestionSheet.h"
#include "ui/workspace/SheetFilterHost.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The sheet's window carries its headline as its title.
QDialog* titled(QDialog* dialog, const QString& title)
{
    // Returns the same dialog, so a builder can set the title and hand the dialog back in one
    // expression.
    dialog->setWindowTitle(title);
    return dialog;
}

QDialog* framed(QWidget* parent, const SheetPresenter::Frame& frame, QWidget* content, const QString& name,
                const QString& title)
{
    // The content is named before framing, so it can be found by that name inside the finished
    // sheet.
    content->setObjectName(name);
    return titled(SheetPresenter::framedSheet(parent, frame, content), title);
}

// Wraps text in typographic double quotes; for example, Shop becomes “Shop”.
QString quoted(const QString& text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

}  // namespace

DialogAttachments::DialogAttachments(QWidget* host, WorkspaceState& workspace, const ProjectOperations& operations,
                                     QObject* parent)
    : QObject(parent), m_host(host), m_workspace(&workspace), m_operations(&operations)
{
    // Plain pointers are copied out so every lambda below captures them by value; they stay valid
    // only while the workspace state, the application state and the operations outlive these
    // presenters.
    WorkspaceState* ws = m_workspace;
    AppState* state = &workspace.state();
    const ProjectOperations* ops = m_operations;

    // The text callback yields the pending project's name, or an empty string when none is
    // pending.
    SheetPresenter* deleteProject = attach({
        QStringLiteral("deleteProjectDialog"),
        [ws] { return ws->projectToDelete().has_value(); },
        [ws] { return ws->projectToDelete() ? ws->projectToDelete()->name : QString(); },
        [ws, ops](QWidget* parent) -> QDialog* {
            // Copied out when the dialog is built; the dereference expects a pending project to be
            // set whenever this builder runs.
            const AppProject project = *ws->projectToDelete();
            QMessageBox* box = confirmation(parent, QStringLiteral("Delete project?"), deleteProjectMessage(),
                                            deleteProjectButtonTitle(project.name));
            // The button is found by the object name confirmation() gives it, and the box is the
            // slot's context, so the connection ends when the box is destroyed.
            connect(box->findChild<QPushButton*>(QStringLiteral("destructiveButton")), &QAbstractButton::clicked, box, [ws, ops, project] {
                // The deletion holds its own copy and outlives the dialog,
                // which is gone before it starts.
                ws->setProjectToDelete(std::nullopt);
                ops->deleteProject(project);
            });
            return box;
        },
        [ws] { ws->setProjectToDelete(std::nullopt); },
    });
    // Each later change to the pending project, including its clearing in the click handler above,
    // makes the presenter check its state again.
    connect(ws, &WorkspaceState::projectToDeleteChanged, deleteProject, &SheetPresenter::update);

    SheetPresenter* rename = attach({
        QStringLiteral("renameSheet"),
        [ws] { return ws->projectToRename().has_value(); },
        [ws] { return ws->projectToRename() ? ws->projectToRename()->name : QString(); },
        [ws, ops](QWidget* parent) -> QDialog* {
            const AppProject project = *ws->projectToRename();
            // The actions object is built once per showing and copied by value into each callback
            // that uses it.
            const ProjectSidebarActions actions(*ws, *ops);
            const QString title = QStringLiteral("Rename project");
            auto* content = new ProjectNameSheet(
                title, QStringLiteral("Rename"),
                {[ws] { return ws->renameText(); }, [ws](const QString& text) { ws->setRenameText(text); },
                 [actions, project] { actions.commitRename(project); }, [actions] { actions.cancelRename(); },
                 [ws, project](const QString& text) {
                     // The check runs on each call against the project list as it stands at that
                     // moment, so a project added meanwhile is taken into account.
                     return ProjectSidebarActions::renameRefusal(project, text, ws->state().projects());
                 }});
            // Framed directly rather than through framed(), so no object name is set on the
            // content here.
            return titled(SheetPresenter::framedSheet(parent, renameFrame, content), title);
        },
        [ws] { ws->setProjectToRename(std::nullopt); },
    });
    connect(ws, &WorkspaceState::projectToRenameChanged, rename, &SheetPresenter::update);

    // No text callback: this sheet depends only on the creation flag.
    SheetPresenter* newProject = attach({
        QStringLiteral("newProjectSheet"),
        [ws] { return ws->isCreatingProject(); },
        {},
        [ws, ops](QWidget* parent) -> QDialog* {
            const ProjectSidebarActions actions(*ws, *ops);
            const QString title = QStringLiteral("New project");
            auto* content = new ProjectNameSheet(
                title, QStringLiteral("Create"),
                {[ws] { return ws->newProjectName(); }, [ws](const QString& text) { ws->setNewProjectName(text); },
                 [actions] { actions.submitNewProject(); }, [actions] { actions.cancelNewProject(); }});
            return titled(SheetPresenter::framedSheet(parent, newProjectFrame, content), title);
        },
        [ws] { ws->setIsCreatingProject(false); },
    });
    connect(ws, &WorkspaceState::isCreatingProjectChanged, newProject, &SheetPresenter::update);

    SheetPresenter* preservation = attach({
        QStringLiteral("preservationQuestionSheet"),
        [state] { return state->pendingPreservationChoice().has_value(); },
        [state] {
            // The pending choice's id as text, or empty when there is none, so two different
            // pending choices give two different texts.
            return state->pendingPreservationChoice() ? state->pendingPreservationChoice()->id.toString() : QString();
        },
        [state](QWidget* parent) -> QDialog* {
            return framed(parent, preservationFrame,
                          new PreservationQuestionSheet(*state, *state->pendingPreservationChoice()),
                          QStringLiteral("preservationQuestionContent"), PreservationQuestionSheet::title());
        },
        // Dropped without any operation: nothing written, no status text.
        [state] { state->setPendingPreservationChoice(std::nullopt); },
    });
    connect(state, &AppState::pendingPreservationChoiceChanged, preservation, &SheetPresenter::update);

    SheetPresenter* newPage = attach({
        QStringLiteral("newPageSheet"),
        [ws] { return ws->isAddingPage(); },
        {},
        [ws](QWidget* parent) -> QDialog* {
            return framed(parent, newPageFrame, new NewPageSheet(*ws), QStringLiteral("newPageContent"),
                          NewPageSheet::title());
        },
        [ws] { ws->setIsAddingPage(false); },
    });
    connect(ws, &WorkspaceState::isAddingPageChanged, newPage, &SheetPresenter::update);

    SheetPresenter* filter = attach({
        QStringLiteral("filterSheet"),
        [ws] { return ws->filterSheetRow().has_value(); },
        {},
        [ws, state](QWidget* parent) -> QDialog* {
            // Gathered when the sheet is built, so the row, its data and its stored filter are
            // read once per showing.
            const SheetFilterHost inputs = SheetFilterHost::gather(*state, *ws->filterSheetRow());
            // Each showing starts from the row's stored filter.
            ws->setFilterColumnChoice(inputs.initialColumnChoice());
            // Both choices are written before FilterSheet is constructed, so anything it reads
            // from the workspace at construction already holds the row's stored filter.
            ws->setFilterValueChoice(inputs.initialValueChoice());
            return framed(parent, filterFrame, new FilterSheet(inputs, *ws), QStringLiteral("filterContent"),
                          FilterSheet::title(inputs.row));
        },
        [ws] { ws->setFilterSheetRow(std::nullopt); },
    });
    connect(ws, &WorkspaceState::filterSheetRowChanged, filter, &SheetPresenter::update);

    SheetPresenter* deletePage = attach({
        QStringLiteral("deletePageDialog"),
        [ws] { return ws->isDeletingPage(); },
        {},
        [state, ops](QWidget* parent) -> QDialog* {
            // Read at build time: the title and message name the page current when the dialog
            // opened, while deleteCurrentPage acts on whichever page is current when the button is
            // clicked.
            const QString page = state->currentPage();
            QMessageBox* box = confirmation(parent, QStringLiteral("Delete page?"), deletePageMessage(page),
                                            deletePageButtonTitle(page));
            connect(box->findChild<QPushButton*>(QStringLiteral("destructiveButton")), &QAbstractButton::clicked, box, [ops] { ops->deleteCurrentPage(); });
            return box;
        },
        [ws] { ws->setIsDeletingPage(false); },
    });
    connect(ws, &WorkspaceState::isDeletingPageChanged, deletePage, &SheetPresenter::update);

    // A window built while a state is already set shows its dialog at once.
    for (SheetPresenter* presenter : m_presenters)
        presenter->update();
}

// Each presenter is parented to this object and freed with it; the list keeps attachment order,
// which presenters() exposes and the constructor's final loop follows.
SheetPresenter* DialogAttachments::attach(SheetPresenter::Presentation presentation)
{
    auto* presenter = new SheetPresenter(m_host, std::move(presentation), this);
    m_presenters.append(presenter);
    return presenter;
}

// Linear scan by objectName; returns the first match, or null when no presenter has that name.
SheetPresenter* DialogAttachments::presenter(const QString& dialogName) const
{
    for (SheetPresenter* presenter : m_presenters)
        if (presenter->objectName() == dialogName)
            return presenter;
    return nullptr;
}

QMessageBox* DialogAttachments::confirmation(QWidget* parent, const QString& title, const QString& message,
                                             const QString& destructiveTitle)
{
    auto* box = new QMessageBox(parent);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(title);
    // The title is HTML-escaped before bolding because the text is set as rich text; a title such
    // as A<b would otherwise be read as markup.
    box->setText(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()));
    box->setTextFormat(Qt::RichText);
    box->setInformativeText(message);
    // A message box sizes itself to its buttons, which leaves a long
    // explanation in a tall, narrow column.
    if (auto* explanation = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        explanation->setMinimumWidth(340);
    QPushButton* destructive = box->addButton(literalButtonText(destructiveTitle), QMessageBox::DestructiveRole);
    // This object name is what the builders in the constructor search for to hook up the deletion.
    destructive->setObjectName(QStringLiteral("destructiveButton"));
    destructive->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(TextStyle::destructiveColor().name()));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Cancel is both the Escape button and the default, so Return or Escape on an open
    // confirmation cancels rather than deletes.
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
    return box;
}

// For example, a project named Shop gives Delete “Shop”.
QString DialogAttachments::deleteProjectButtonTitle(const QString& name) { return QStringLiteral("Delete ") + quoted(name); }

QString DialogAttachments::deletePageButtonTitle(const QString& page) { return QStringLiteral("Delete ") + quoted(page); }

QString DialogAttachments::deletePageMessage(const QString& page)
{
    // For example, the page about gives: The page file “about.php” will be permanently deleted.
    return QStringLiteral("The page file ") + quoted(page + QStringLiteral(".php")) +
           QStringLiteral(" will be permanently deleted.");
}

const QString& DialogAttachments::deleteProjectMessage()
{
    // A function-local static, built on the first call and shared by every caller; the returned
    // reference stays valid for the program's life.
    static const QString message = QStringLiteral(
        "Everything stored on this computer is removed: pages, assets, the database mirror, site header and footer, "
        "and saved MySQL credentials. External MySQL servers are not touched.");
    return message;
}
