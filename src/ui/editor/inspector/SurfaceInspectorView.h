#pragma once

#include "ui/editor/inspector/SurfaceInspectorModel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

class ContentUnavailableWidget;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class SurfacePropertyRow;

// The editor's right-hand column: "Nothing selected", the multi-selection
// form, or the single-node form of grouped sections in a scroll area. It owns
// no document: everything comes from the host's bindings through its
// SurfaceInspectorModel, and it redraws on refresh() and after each of its
// own edits. Property rows are kept by identity ("<node id>.<property id>")
// across redraws, so a row keeps its widget, draft and focus while its node
// and property stay shown; a row that goes away drops its pending commit.
class SurfaceInspectorView : public QWidget {
    Q_OBJECT
public:
    using Inputs = SurfaceInspectorModel::Inputs;

    explicit SurfaceInspectorView(Inputs inputs, QWidget* parent = nullptr);
    SurfaceInspectorView(Inputs inputs, const SurfaceCatalog& catalog, QWidget* parent = nullptr);
    ~SurfaceInspectorView() override;

    // The host hands fresh inputs; the form binding's choices stay. It
    // redraws only when what the column shows from them changed.
    void setInputs(Inputs inputs);
    // Redraws from the bindings.
    void refresh();
    // How often the column was drawn again, for measurements.
    int redraws() const { return m_redraws; }

    SurfaceInspectorModel& model() { return m_model; }
    SurfaceInspectorModel::Display shownDisplay() const { return m_display; }
    // The property row shown under this identity, if any.
    SurfacePropertyRow* propertyRow(const QString& identity) const;

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    struct KeptRow;

    void build();
    void refreshOnce();
    QWidget* buildMulti();
    QWidget* buildSingle();
    void connectSelectionActions(QToolButton* duplicate, QToolButton* remove);
    void showSingle(const SurfaceInspectorModel::SingleNodeForm& form);
    void showBreadcrumb(const std::vector<SurfaceInspectorModel::Crumb>& crumbs);
    void paintBreadcrumb();
    void showDataSource(const SurfaceInspectorModel::SingleNodeForm& form);
    void showFormBinding(const SurfaceInspectorModel::SingleNodeForm& form);
    void showSections(const SurfaceInspectorModel::SingleNodeForm& form);
    void dropRow(const QString& identity);
    void applyPalette();

    SurfaceInspectorModel m_model;
    SurfaceInspectorModel::Display m_display = SurfaceInspectorModel::Display::nothing;
    // The inspected node's id as the form was last built: Up, Down and Bind form act on it.
    QString m_formNodeId;

    QStackedLayout* m_pages = nullptr;
    ContentUnavailableWidget* m_nothing = nullptr;
    QWidget* m_multi = nullptr;
    QLabel* m_multiSymbol = nullptr;
    QLabel* m_multiCount = nullptr;
    QScrollArea* m_scroll = nullptr;

    // Header
    QWidget* m_breadcrumb = nullptr;
    QHBoxLayout* m_breadcrumbLayout = nullptr;
    std::vector<SurfaceInspectorModel::Crumb> m_shownCrumbs;
    QLabel* m_titleSymbol = nullptr;
    QLabel* m_titleType = nullptr;
    QLabel* m_titleId = nullptr;
    QLabel* m_intent = nullptr;
    QCheckBox* m_hidden = nullptr;

    // Data source
    QGroupBox* m_dataSource = nullptr;
    QLabel* m_dataSourceSymbol = nullptr;
    QLabel* m_dataSourceNotice = nullptr;
    QFormLayout* m_expressions = nullptr;
    QLabel* m_dataSourceFootnote = nullptr;

    // Form data binding
    QGroupBox* m_form = nullptr;
    QLabel* m_formNotice = nullptr;
    QComboBox* m_tablePicker = nullptr;
    QWidget* m_columns = nullptr;
    QFormLayout* m_columnLayout = nullptr;
    QStringList m_shownPickerKeys;
    QList<QComboBox*> m_columnPickers;
    QLabel* m_skippedFootnote = nullptr;
    QPushButton* m_bindButton = nullptr;
    QLabel* m_insertFootnote = nullptr;

    // Property sections, Content, Options and Data, and their rows by identity.
    QGroupBox* m_sectionBoxes[3] = {nullptr, nullptr, nullptr};
    QVBoxLayout* m_sectionLayouts[3] = {nullptr, nullptr, nullptr};
    QHash<QString, std::shared_ptr<KeptRow>> m_rows;

    // Arrange
    QLabel* m_arrangeCaption = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    QToolButton* m_deleteButtons[2] = {nullptr, nullptr};

    bool m_refreshing = false;
    bool m_refreshAgain = false;
    int m_redraws = 0;
    // What the column was last drawn from.
    struct Drawn {
        nlohmann::json surface;
        QSet<QString> selection;
        QSet<QString> boundIds;
        DatabaseSchema schema;
        bool binds = false;
        bool operator==(const Drawn&) const = default;
    };
    std::optional<Drawn> m_drawn;
    Drawn drawnFrom() const;
};
