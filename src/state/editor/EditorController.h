#pragma once

#include "project/AppProject.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <memory>
#include <optional>

class AppState;
class EditorSession;
class PreviewSession;
class SourceStore;

// The visual editor's operations and form binding on the current page of the
// state's open project. Everything runs on the main thread, synchronously,
// and reports through the state's status line and editor notice.
class EditorController : public QObject {
    Q_OBJECT
public:
    EditorController(AppState& state, EditorSession& editor, PreviewSession& preview, SourceStore& sources,
                     QObject* parent = nullptr);

    // Makes `slug` current when it is one of the pages: clears the preview's
    // expectation, reloads the preview and prepares the page for the editor.
    void selectPage(const QString& slug);
    // Converts the current page once per run when it has no surface, then
    // loads it into the editor, unless the editor already holds it.
    void convertCurrentPageForEditing();
    // Saves a save still waiting for its debounce, now.
    void flushPendingEditorSave();
    // Flushes, then reads the current page's surface and bound ids.
    void reloadEditorSurface();
    // Reads the current page into the editor; a surface whose save was
    // refused comes back from memory when `keepUnsaved`, and is dropped
    // otherwise (its page file was just written by another operation).
    void loadEditorSurface(bool keepUnsaved);
    void refreshCurrentPageSource();
    void applyInlineTextEdit(const QString& id, const QString& text);
    void editorSurfaceDidChange(const nlohmann::json& surface);
    void editorSurfaceDidSettle(const nlohmann::json& surface);
    void saveEditorSurface(const QString& page);
    void bindForm(const QString& page, const QString& table, const QMap<QString, QString>& fieldMap);

    int editorValidations() const { return m_editorValidations; }
    const std::optional<AppProject>& editorSurfaceProject() const { return m_editorSurfaceProject; }

private:
    bool editorHoldsCurrentPage() const;
    // saveEditorSurface; when the save's check is the edit's only one, its
    // refusal reads as the commit's own ("Not saved — …").
    void writeEditorSurface(const QString& page, bool onlyCheck);
    // Keeps the editor's surface of `page` and says why it was not saved.
    void editorSaveRefused(const QString& page, const QString& reason);

    AppState& m_state;
    EditorSession& m_editor;
    PreviewSession& m_preview;
    SourceStore& m_sources;

    // A surface the user edited whose save was refused, kept until one succeeds.
    struct UnsavedSurface {
        std::shared_ptr<const nlohmann::json> surface;
        QString reason;
    };
    std::optional<AppProject> m_editorSurfaceProject;
    QHash<QString, UnsavedSurface> m_unsavedSurfaces;  // by project folder and page
    int m_editorValidations = 0;
};
