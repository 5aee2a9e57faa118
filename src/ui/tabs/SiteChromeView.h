#pragma once

#include "ui/preview/PreviewWebView.h"
#include "ui/tabs/SiteChromeModel.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class AppState;
class ContentUnavailableWidget;
class QFormLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSplitter;
class QStackedLayout;
class QVBoxLayout;

// The header or footer editor of the open project: the form on the left,
// the part as the running server renders it on the right. There is no save
// button; every edit is written after a short pause and the preview reloads.
class SiteChromeView : public QWidget {
    Q_OBJECT
public:
    // `which` is "header" or "footer".
    SiteChromeView(AppState& state, const QString& which, QWidget* parent = nullptr);
    ~SiteChromeView() override;

    const QString& which() const { return m_model.which(); }
    const SiteChromeModel& model() const { return m_model; }

    ContentUnavailableWidget* noProjectPlaceholder() const { return m_noProject; }
    QSplitter* splitter() const { return m_splitter; }
    QScrollArea* formScrollArea() const { return m_scroll; }
    QLabel* saveErrorLabel() const { return m_saveError; }
    // The live preview while the server runs, else none.
    PreviewWebView* preview() const { return m_preview; }
    ContentUnavailableWidget* serverOfflinePlaceholder() const { return m_serverOffline; }

    static QString noProjectDescription(const QString& which);

signals:
    void chromeReloadIDChanged();
    void saved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void activeProjectChanged();
    void buildForm();
    void addHeaderRows(QFormLayout* rows);
    QLineEdit* boundField(const QString& placeholder, const QString& text, const char* name,
                          QString SiteChromeSettings::*field);
    QWidget* buildLinksEditor(const QString& title);
    void rebuildLinkRows();
    QWidget* buildLinkRow(const SiteChromeModel::Link& link);
    void edit(const std::function<void(SiteChromeSettings&)>& change);
    PreviewWebView::Config previewConfig() const;
    void updatePreviewPane();
    void showSaveError();
    void applyErrorPalette();

    AppState& m_state;
    SiteChromeModel m_model;
    QStackedLayout* m_pages = nullptr;
    ContentUnavailableWidget* m_noProject = nullptr;
    QSplitter* m_splitter = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_formColumn = nullptr;
    QWidget* m_form = nullptr;
    QLabel* m_saveError = nullptr;
    QVBoxLayout* m_linkRows = nullptr;
    QStringList m_formPages;
    QVBoxLayout* m_previewColumn = nullptr;
    PreviewWebView* m_preview = nullptr;
    ContentUnavailableWidget* m_serverOffline = nullptr;
    std::optional<QString> m_observedName;
};
