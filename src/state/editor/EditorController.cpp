// The visual editor's operations and form binding: everything here runs on
// the main thread, synchronously, and reports through the status line.
#include "state/editor/EditorController.h"

#include "common/Text.h"
#include "data/DashboardRules.h"
#include "data/DatabaseSchema.h"
#include "state/AppState.h"
#include "state/EditorSession.h"
#include "state/Observed.h"
#include "state/PreviewSession.h"
#include "state/SourceStore.h"
#include "state/StatusText.h"
#include "surface/SurfaceError.h"
#include "surface/SurfacePageOperations.h"
#include "surface/SurfacePageReaders.h"
#include "surface/SurfaceTree.h"
#include "surface/SurfaceValidator.h"

#include <QPointer>

#include <algorithm>

using nlohmann::json;

namespace {

// Editor surfaces belong to one project folder; the rest of the record
// (provider, model path) may change while the surface is open.
bool sameFolder(const AppProject& a, const AppProject& b)
{
    // Compares name and url only. A record of the same folder with a different provider or model
    // path still matches.
    return a.name == b.name && a.url == b.url;
}

QString unsavedKey(const AppProject& project, const QString& page)
{
    // The newline separates path and page in one hash key, so each project page keeps at most one
    // refused surface.
    return project.path() + QLatin1Char('\n') + page;
}

// A serialization failure and an unreadable catalog also count as problems. editorSurfaceDidChange
// therefore never schedules a save for a surface it could not check.
QStringList surfaceProblems(const json& surface)
{
    std::string text;
    try {
        text = surface.dump();
    } catch (const json::exception&) {
        return {QStringLiteral("The page surface could not be serialized.")};
    }
    const auto problems = SurfaceValidator::validateUserSurfaceJSON(QString::fromStdString(text));
    if (!problems)
        return {QStringLiteral("The component catalog could not be read, so the page can't be checked.")};
    return *problems;
}

QString notSavedText(const QStringList& problems)
{
    // At most three problems are listed. For example, five problems give three joined by " · "
    // followed by " — and 2 more".
    QString text = QStringLiteral("Not saved — ") + problems.mid(0, 3).join(QStringLiteral(" · "));
    if (problems.size() > 3)
        text += QStringLiteral(" — and %1 more").arg(problems.size() - 3);
    return text;
}

QString bindRefusedText(const QString& reason)
{
    return QStringLiteral("Form not bound — ") + reason;
}

}  // namespace

EditorController::EditorController(AppState& state, EditorSession& editor, PreviewSession& preview,
                                   SourceStore& sources, QObject* parent)
    : QObject(parent), m_state(state), m_editor(editor), m_preview(preview), m_sources(sources)
{
}

void EditorController::selectPage(const QString& slug)
{
    // Unknown slugs are ignored, leaving the current page and the preview unchanged.
    if (!m_state.pages().contains(slug))
        return;
    m_state.setCurrentPage(slug);
    // Clears any expected slug and selectors, reloads the preview, then loads the page into the
    // editor, converting it first when needed.
    m_preview.setExpectSlug(std::nullopt);
    m_preview.setExpectSelectors({});
    m_preview.requestReload();
    convertCurrentPageForEditing();
}

bool EditorController::editorHoldsCurrentPage() const
{
    const auto& project = m_state.activeProject();
    // True only when the editor's surface came from the active project's folder and is for the
    // current page. Loading again would discard in-memory edits.
    return project && m_editorSurfaceProject && sameFolder(*m_editorSurfaceProject, *project) && m_editor.surface()
        && m_editor.surfacePage() == m_state.currentPage();
}

void EditorController::convertCurrentPageForEditing()
{
    const std::optional<AppProject> project = m_state.activeProject();
    if (!project)
        return;
    if (editorHoldsCurrentPage())
        return;
    const QString page = m_state.currentPage();
    // Conversion runs only when the editor holds no surface, this page was not tried earlier in
    // the run, and the page has no surface on disk yet.
    if (!m_editor.surface() && !m_state.editorConvertAttempted().contains(page)
        && !SurfacePage::readSurface(*project, page)) {
        // Recorded first, so a conversion that fails is not tried again in this run.
        m_state.markEditorConvertAttempted(page);
        try {
            SurfacePage::convertForVisualEditing(*project, page, project->name);
        } catch (const std::exception& error) {
            m_state.showFailure(QStringLiteral("Couldn’t convert “%1” for visual editing: %2")
                                    .arg(page, StatusText::errorDescription(error)));
        }
    }
    // Runs even after a failed conversion, with keepUnsaved set so a refused edit kept for this
    // page is shown instead of the disk copy.
    loadEditorSurface(true);
}

void EditorController::flushPendingEditorSave()
{
    if (const std::optional<QString> page = m_editor.takePendingSave())
        saveEditorSurface(*page);
}

void EditorController::reloadEditorSurface()
{
    loadEditorSurface(false);
}

void EditorController::loadEditorSurface(bool keepUnsaved)
{
    // A waiting save is written first, because the surface it would write is about to be replaced.
    flushPendingEditorSave();
    const std::optional<AppProject> project = m_state.activeProject();
    if (!project) {
        // With no project open, the editor is emptied and its notice cleared.
        m_editor.reset();
        m_editorSurfaceProject.reset();
        m_state.setEditorNotice(std::nullopt);
        return;
    }
    const QString page = m_state.currentPage();
    std::optional<json> surface;
    std::optional<AppState::EditorNotice> notice;
    // With keepUnsaved, the kept surface is shown with its refusal reason. A plain reload drops
    // it, and the page is read from disk.
    if (const auto kept = m_unsavedSurfaces.constFind(unsavedKey(*project, page)); kept != m_unsavedSurfaces.cend()) {
        if (keepUnsaved) {
            surface = *kept->surface;
            notice = AppState::EditorNotice{kept->reason, true};
        } else {
            m_unsavedSurfaces.erase(kept);
        }
    }
    if (!surface)
        surface = SurfacePage::readSurface(*project, page);
    m_editor.setSurface(surface);
    m_state.setEditorNotice(notice);
    m_editor.setSurfacePage(page);
    m_editor.setBoundIds(SurfacePage::boundIds(*project, page));
    // Remembers where the surface came from, so later saves go back to that project.
    m_editorSurfaceProject = project;
    refreshCurrentPageSource();
}

void EditorController::refreshCurrentPageSource()
{
    if (const std::optional<AppProject> project = m_state.activeProject())
        m_sources.reloadIfSelected(SurfacePage::pageFileName(m_state.currentPage()), *project);
}

void EditorController::applyInlineTextEdit(const QString& id, const QString& text)
{
    if (!m_editor.surface())
        return;
    json surface = *m_editor.surface();
    // An unknown id leaves the surface as it was, but it still goes through validation and save
    // scheduling.
    if (const auto path = SurfaceTree::path(id, surface))
        surface = SurfaceTree::setText(text, *path, surface);
    m_editor.setSurface(surface);
    editorSurfaceDidChange(surface);
}

void EditorController::editorSurfaceDidChange(const json& surface)
{
    m_editor.setSurface(surface);
    ++m_editorValidations;
    const QStringList problems = surfaceProblems(surface);
    if (!problems.isEmpty()) {
        m_state.showFailure(notSavedText(problems));
        // An invalid surface is not scheduled for saving. It is kept as unsaved with the same text
        // shown on the status line.
        editorSaveRefused(m_state.currentPage(), notSavedText(problems));
        return;
    }
    // The QPointer check keeps a delayed flush from calling into a controller that has already
    // been destroyed.
    m_editor.setOnFlush([controller = QPointer<EditorController>(this)](const QString& page) {
        if (controller)
            controller->saveEditorSurface(page);
    });
    m_editor.scheduleSave(m_state.currentPage());
}

void EditorController::editorSurfaceDidSettle(const json& surface)
{
    m_editor.setSurface(surface);
    // This save writes what a waiting one would have.
    m_editor.takePendingSave();
    // Passing true marks this as the settle path, which formats a rejected surface as the short
    // problem list.
    writeEditorSurface(m_state.currentPage(), true);
}

void EditorController::saveEditorSurface(const QString& page)
{
    writeEditorSurface(page, false);
}

void EditorController::writeEditorSurface(const QString& page, bool onlyCheck)
{
    const std::optional<AppProject> open = m_state.activeProject();
    if (!open || !m_editor.surface())
        return;
    // The surface goes back into the project it was loaded from, even when
    // another project was opened while its save waited.
    const AppProject project = m_editorSurfaceProject.value_or(*open);
    ++m_editorValidations;  // the page writer checks the surface before it writes
    try {
        SurfacePage::save(*m_editor.surface(), project, page);
    } catch (const SurfaceError& error) {
        // Only the settle path turns a rejected surface into the "Not saved" list. Other failures
        // show the error's own description.
        const QString reason = onlyCheck && error.kind() == SurfaceError::Case::surfaceRejected
            ? notSavedText(error.problems())
            : StatusText::errorDescription(error);
        m_state.showFailure(reason);
        editorSaveRefused(page, reason);
        return;
    } catch (const std::exception& error) {
        m_state.showFailure(StatusText::errorDescription(error));
        editorSaveRefused(page, StatusText::errorDescription(error));
        return;
    }
    // A successful save drops any kept refused copy for that project page.
    m_unsavedSurfaces.remove(unsavedKey(project, page));
    // The preview refresh and notice clearing happen only when the saved project is the open one.
    // The status line reports the save either way.
    if (sameFolder(project, *open)) {
        m_preview.requestSurfaceRefresh();
        if (page == m_state.currentPage())
            m_state.setEditorNotice(std::nullopt);
    }
    refreshCurrentPageSource();
    m_state.setStatusLine(QStringLiteral("Saved “%1”.").arg(page));
}

void EditorController::editorSaveRefused(const QString& page, const QString& reason)
{
    const std::optional<AppProject> open = m_state.activeProject();
    if (!open || !m_editor.surface())
        return;
    const AppProject project = m_editorSurfaceProject.value_or(*open);
    // Stores a shared copy of the surface under project and page. loadEditorSurface(true) shows it
    // again, and a later successful save or bind removes it.
    m_unsavedSurfaces.insert(unsavedKey(project, page),
                             UnsavedSurface{std::make_shared<const json>(*m_editor.surface()), reason});
    // The notice appears only when the refused page is the one on screen in the open project.
    if (sameFolder(project, *open) && page == m_state.currentPage())
        m_state.setEditorNotice(AppState::EditorNotice{reason, true});
}

void EditorController::bindForm(const QString& page, const QString& table, const QMap<QString, QString>& fieldMap)
{
    const std::optional<AppProject> project = m_state.activeProject();
    if (!project)
        return;
    // The user asked in the Editor tab: the answer stands there as well.
    const auto refuse = [this](const QString& reason) {
        m_state.showFailure(reason);
        m_state.setEditorNotice(AppState::EditorNotice{bindRefusedText(reason), true});
    };
    if (fieldMap.isEmpty()) {
        refuse(QStringLiteral("The form has no named fields to bind."));
        return;
    }
    // Read afresh: the file on disk is what the page's PHP will insert into.
    const DatabaseSchema schema = DatabaseSchema::load(*project).schema;
    // Tables and columns are matched by exact, case-sensitive name.
    const auto found = std::find_if(schema.tables.cbegin(), schema.tables.cend(),
                                    [&](const DatabaseSchema::Table& t) { return t.name == table; });
    if (found == schema.tables.cend()) {
        refuse(QStringLiteral("Can’t bind to “%1” — not in this project's database.").arg(table));
        return;
    }
    const auto field = [&](const QString& column) -> const DatabaseSchema::Field* {
        const auto it = std::find_if(found->fields.cbegin(), found->fields.cend(),
                                     [&](const DatabaseSchema::Field& f) { return f.name == column; });
        return it == found->fields.cend() ? nullptr : &*it;
    };
    SurfacePage::Binding binding{table, {}, {}};
    // fieldMap maps each form input to a column. Entries naming an unknown column are dropped
    // without a message. For example, {title→title, x→gone} keeps only title.
    for (auto it = fieldMap.cbegin(); it != fieldMap.cend(); ++it)
        if (field(it.value()))
            binding.map.insert(it.key(), it.value());
    if (binding.map.isEmpty()) {
        refuse(QStringLiteral("None of the mapped columns exist in “%1”.").arg(table));
        return;
    }
    // The page writer takes only plain lower-case names; say which one the
    // user has to rename instead of letting the writer blame a model.
    QStringList inputs = binding.map.keys();
    // Inputs are sorted by code point so the first bad name reported does not depend on hash
    // order. The table name is checked first, then the inputs, then their columns.
    std::sort(inputs.begin(), inputs.end(),
              [](const QString& a, const QString& b) { return Text::codePointCompare(a, b) < 0; });
    QStringList names{table};
    names += inputs;
    for (const QString& input : std::as_const(inputs))
        names << binding.map.value(input);
    for (const QString& name : std::as_const(names)) {
        if (!DashboardGenerator::isIdentifier(name)) {
            refuse(QStringLiteral("Can’t bind “%1” — form and column names must start with a lower-case "
                                         "letter and use only a–z, 0–9 and _.")
                              .arg(name));
            return;
        }
    }
    // field() cannot return null here, because every mapped column was checked at the filter
    // above.
    for (const QString& input : std::as_const(inputs))
        if (field(binding.map.value(input))->required)
            binding.requiredInputs << input;
    // Checked after the names are validated. Binding needs the editor to hold this very page from
    // the same project folder, since the editor's surface is what gets saved.
    if (!m_editor.surface() || m_editor.surfacePage() != page || !m_editorSurfaceProject
        || !sameFolder(*m_editorSurfaceProject, *project)) {
        refuse(QStringLiteral("Open the page in the Editor before binding its form."));
        return;
    }
    try {
        SurfacePage::save(*m_editor.surface(), *project, page, binding);
    } catch (const std::exception& error) {
        refuse(StatusText::errorDescription(error));
        return;
    }
    // The editor's surface went into the page with the binding.
    m_unsavedSurfaces.remove(unsavedKey(*project, page));
    const QString bound = QStringLiteral("Form bound to “%1” — new submissions save to it.").arg(table);
    m_state.setStatusLine(bound);
    // The preview and editor reload from disk after the bind. The notice is set last because
    // loadEditorSurface clears it.
    m_preview.requestReload();
    reloadEditorSurface();
    m_state.setEditorNotice(AppState::EditorNotice{bound, false});
}
