/*
 * Mirrors the state's source store in a file list and a read-only text viewer. Store signals drive
 * showFiles, showSelection and showContent, and a user's selection goes out through
 * AppState::openSourceFile. m_following is set while the view rewrites the list's selection
 * itself, so those writes are not taken for user choices and sent back to the store.
 */
#include "ui/tabs/SourceBrowserView.h"

#include "state/AppState.h"
#include "state/SourceStore.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>

namespace {

// The system fixed-width font at fontPointSize points, used by both the list and the viewer.
QFont monospaced()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(SourceBrowserView::fontPointSize);
    return font;
}

}  // namespace

SourceBrowserView::SourceBrowserView(AppState& state, QWidget* parent) : QWidget(parent), m_state(&state)
{
    setObjectName(QStringLiteral("sourceBrowser"));
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);

    m_list = new QListWidget(m_splitter);
    m_list->setObjectName(QStringLiteral("sourceFileList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFont(monospaced());
    m_list->setMinimumWidth(listMinimumWidth);
    m_list->setUniformItemSizes(true);
    m_list->setTextElideMode(Qt::ElideMiddle);

    m_viewer = new QPlainTextEdit(m_splitter);
    m_viewer->setObjectName(QStringLiteral("sourceViewer"));
    m_viewer->setReadOnly(true);
    m_viewer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_viewer->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_viewer->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_viewer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_viewer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_viewer->setFont(monospaced());
    m_viewer->document()->setDocumentMargin(viewerPadding);
    m_viewer->setMinimumWidth(viewerMinimumWidth);

    m_splitter->addWidget(m_list);
    m_splitter->addWidget(m_viewer);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // Starting widths only; the stretch factors above give any later growth to the viewer alone.
    m_splitter->setSizes({240, 560});

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    SourceStore& sources = state.sources();
    connect(&sources, &SourceStore::sourceFilesChanged, this, &SourceBrowserView::showFiles);
    connect(&sources, &SourceStore::selectedSourceChanged, this, &SourceBrowserView::showSelection);
    connect(&sources, &SourceStore::sourceContentChanged, this, &SourceBrowserView::showContent);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &SourceBrowserView::userChangedSelection);
    showFiles();
    showContent();
}

void SourceBrowserView::showFiles()
{
    // Clearing the list changes its selection; the flag keeps userChangedSelection from reporting
    // that as the user choosing no file.
    m_following = true;
    m_list->clear();
    for (const QString& path : m_state->sources().sourceFiles()) {
        auto* item = new QListWidgetItem(path, m_list);
        // Matching in showSelection goes by this UserRole path, not by the displayed text.
        item->setData(Qt::UserRole, path);
        item->setToolTip(path);
    }
    m_following = false;
    // The rebuilt list has no selection, so the store's choice is applied again.
    showSelection();
}

void SourceBrowserView::showSelection()
{
    // Following the store must not call back into it.
    m_following = true;
    const QString selected = m_state->sources().selectedSource().value_or(QString());
    QListWidgetItem* match = nullptr;
    // An empty or absent selection matches no row; a selected path that is not in the list also
    // ends with the selection cleared.
    for (int row = 0; row < m_list->count() && !selected.isEmpty(); ++row)
        if (m_list->item(row)->data(Qt::UserRole).toString() == selected) {
            match = m_list->item(row);
            break;
        }
    if (match) {
        m_list->setCurrentItem(match, QItemSelectionModel::ClearAndSelect);
        m_list->scrollToItem(match);
    } else {
        m_list->clearSelection();
    }
    m_following = false;
}

void SourceBrowserView::showContent()
{
    const QString text = m_state->sources().sourceContent();
    // Comparing first keeps the viewer's scroll position and text selection when the same text
    // arrives again.
    if (m_viewer->toPlainText() != text)
        m_viewer->setPlainText(text);
}

void SourceBrowserView::userChangedSelection()
{
    if (m_following)
        return;
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // Deselecting every row sends an empty path.
    m_state->openSourceFile(selected.isEmpty() ? QString() : selected.first()->data(Qt::UserRole).toString());
}
