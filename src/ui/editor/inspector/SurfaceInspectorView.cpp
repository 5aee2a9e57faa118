/*
 * Shows the inspector column for a surface editor as three stacked pages: nothing selected, a
 * multi-selection summary, or a scrolling form for one node. Which page appears, and what it
 * holds, is decided on each redraw from what SurfaceInspectorModel reports for the current inputs.
 * Every user action is handed to the model and then followed by refresh(), and each redraw
 * rebuilds only the widgets whose content changed. Property rows are kept in m_rows by identity
 * across redraws, and each holds a shared liveness flag that its commit callback checks. Widgets
 * that may be running a signal are removed with deleteLater, and refresh() guards itself against
 * re-entry.
 */
#include "ui/editor/inspector/SurfaceInspectorView.h"

#include "surface/SurfaceCatalog.h"
#include "ui/common/ButtonText.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/TabStyle.h"
#include "ui/common/TextStyle.h"
#include "ui/common/WheelGuard.h"
#include "ui/editor/inspector/InspectorStyle.h"
#include "ui/editor/inspector/SurfacePropertyRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using nlohmann::json;
using Model = SurfaceInspectorModel;

namespace {

// Pixel metrics shared by both pages: outer margins, spacing between sections, breadcrumb and
// title spacing, title symbol size and the elision width of one crumb.
const int sectionSpacing = 12;
const int pageMargin = 8;
const int crumbSpacing = 4;
const int titleSpacing = 8;
const int titleSymbolSize = 22;
const int crumbTextWidth = 140;

// The system fixed-width font, resized to the caption point size of `base`; used for node ids and
// data-source expressions.
QFont monospacedCaption(const QFont& base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(TextStyle::caption(base).pointSizeF());
    return font;
}

// Node texts are shown as they are: never rich text, never a mnemonic.
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// The text is also set as the tooltip, so it stays readable after ButtonRow switches the button to
// symbols only. The button has no parent until a layout adopts it.
QToolButton* actionButton(const QString& objectName, const QString& text, const QString& symbol)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setToolTip(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setObjectName(objectName);
    SymbolIcon::apply(button, symbol);
    return button;
}

// An empty title gives an untitled box. The object name identifies the section.
QGroupBox* groupBox(const QString& objectName, const QString& title = {})
{
    auto* box = new QGroupBox(title);
    box->setObjectName(objectName);
    return box;
}

// Removes the rows of a form layout from `first` on; their widgets go at the
// next turn of the event loop, since one of them may be the control whose
// signal is running.
void clearForm(QFormLayout* form, int first = 0)
{
    // Always takes row `first`, because takeRow moves the remaining rows up. For example, with
    // first = 1 the table picker in row 0 of the binding form survives.
    while (form->rowCount() > first) {
        const QFormLayout::TakeRowResult row = form->takeRow(first);
        for (QLayoutItem* item : {row.labelItem, row.fieldItem}) {
            if (!item)
                continue;
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            // Only the layout item is deleted here; the widget itself goes later through
            // deleteLater.
            delete item;
        }
    }
}

// The enum value is used directly as an index into the per-section box and layout arrays and into
// the three flags in showSections, so the three titles must map to 0, 1 and 2.
int sectionIndex(SurfaceInspectorSection::Title title) { return static_cast<int>(title); }

// Buttons at both ends of one row, with their texts while the row is wide
// enough for them. A narrower column shows the leading buttons' symbols only,
// then all symbols only; the texts stay as tooltips.
class ButtonRow : public QWidget {
public:
    // The stretch between the two groups pushes the trailing buttons to the right edge. measure()
    // runs last, once every button is in the row.
    ButtonRow(const QList<QToolButton*>& leading, const QList<QToolButton*>& trailing)
        : m_leading(leading), m_trailing(trailing)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(spacing);
        // The row may be narrower than its buttons with texts.
        row->setSizeConstraint(QLayout::SetNoConstraint);
        for (QToolButton* button : leading)
            row->addWidget(button);
        row->addStretch(1);
        for (QToolButton* button : trailing)
            row->addWidget(button);
        measure();
    }

    // The minimum width is the all-symbols width, so the layout can shrink the row down to that
    // and no further.
    QSize minimumSizeHint() const override { return {m_narrowWidth, QWidget::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {m_wideWidth, QWidget::sizeHint().height()}; }

protected:
    // Each resize picks the button styles again for the new width.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        fit();
    }
    // Font and style changes alter the buttons' size hints, so the three thresholds are measured
    // again.
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            measure();
    }

private:
    static constexpr int spacing = 6;

    // Sets every button to `style` to read its size hint. This is a side effect, so measure() ends
    // with fit() to restore the styles the current width calls for.
    static int widthIn(const QList<QToolButton*>& buttons, Qt::ToolButtonStyle style)
    {
        int width = 0;
        for (QToolButton* button : buttons) {
            button->setToolButtonStyle(style);
            width += button->sizeHint().width();
        }
        return width;
    }
    void measure()
    {
        // One gap per pair of neighbouring buttons: two leading and two trailing buttons give 3
        // gaps, or 18 px.
        const int gaps = spacing * static_cast<int>(m_leading.size() + m_trailing.size() - 1);
        const int leadingText = widthIn(m_leading, Qt::ToolButtonTextBesideIcon);
        const int trailingText = widthIn(m_trailing, Qt::ToolButtonTextBesideIcon);
        const int leadingSymbols = widthIn(m_leading, Qt::ToolButtonIconOnly);
        const int trailingSymbols = widthIn(m_trailing, Qt::ToolButtonIconOnly);
        // Three widths: all texts; leading symbols with trailing texts; all symbols. With leading
        // texts 120, trailing texts 140 and leading symbols 50, the wide width is 18 + 120 + 140 =
        // 278 and the middle width is 18 + 50 + 140 = 208.
        m_wideWidth = gaps + leadingText + trailingText;
        m_middleWidth = gaps + leadingSymbols + trailingText;
        m_narrowWidth = gaps + leadingSymbols + trailingSymbols;
        // Lets the parent layout pick up the new size hints.
        updateGeometry();
        fit();
    }
    // Only buttons whose style differs are touched, which avoids needless relayouts on every
    // resize.
    static void setStyle(const QList<QToolButton*>& buttons, Qt::ToolButtonStyle style)
    {
        for (QToolButton* button : buttons)
            if (button->toolButtonStyle() != style)
                button->setToolButtonStyle(style);
    }
    // With the widths above, 300 px shows all texts. 250 px turns the leading buttons to symbols
    // while the trailing ones keep their texts. 200 px shows only symbols.
    void fit()
    {
        const int w = width();
        setStyle(m_leading, w >= m_wideWidth ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        setStyle(m_trailing, w >= m_middleWidth ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    }

    QList<QToolButton*> m_leading;
    QList<QToolButton*> m_trailing;
    int m_wideWidth = 0;
    int m_middleWidth = 0;
    int m_narrowWidth = 0;
};

}  // namespace

// A property row kept under its identity. `live` goes false the moment the
// row leaves the form, before anything can move its focus: a commit still
// pending then is dropped rather than written by id into whatever the
// surface has become.
struct SurfaceInspectorView::KeptRow {
    // Parented to its section's group box. `live` is shared with the row's commit callback, which
    // returns early once the flag is false.
    SurfacePropertyRow* row = nullptr;
    std::shared_ptr<bool> live = std::make_shared<bool>(true);
    // type, property and section are compared against each new form to decide whether the row can
    // be reused or must be rebuilt.
    QString type;
    SurfacePropertySpec property;
    int section = 0;
};

// Uses the shared surface catalog.
SurfaceInspectorView::SurfaceInspectorView(Inputs inputs, QWidget* parent)
    : SurfaceInspectorView(std::move(inputs), SurfaceCatalog::shared(), parent)
{
}

// build() must come first: applyPalette() and refresh() both touch widgets that build() creates.
SurfaceInspectorView::SurfaceInspectorView(Inputs inputs, const SurfaceCatalog& catalog, QWidget* parent)
    : QWidget(parent), m_model(std::move(inputs), catalog)
{
    setObjectName(QStringLiteral("surfaceInspector"));
    build();
    applyPalette();
    refresh();
}

SurfaceInspectorView::~SurfaceInspectorView()
{
    // The rows' children go after this view: nothing they do on the way may commit.
    for (const auto& kept : std::as_const(m_rows))
        *kept->live = false;
}

// m_drawn holds the snapshot taken at the last redraw, so inputs equal to it leave the column
// untouched.
void SurfaceInspectorView::setInputs(Inputs inputs)
{
    m_model.setInputs(std::move(inputs));
    // Its own edits redraw at once; the host handing the same document back
    // afterwards must not rebuild the column a second time.
    if (m_drawn && *m_drawn == drawnFrom())
        return;
    refresh();
}

// The snapshot covers what the drawing depends on: surface, selection, bound ids, schema, and only
// whether an onBind callback is present, not the callback itself.
SurfaceInspectorView::Drawn SurfaceInspectorView::drawnFrom() const
{
    const Inputs& in = m_model.inputs();
    return {in.surface(), in.selectedIds(), in.boundIds, in.schema, bool(in.onBind)};
}

// Returns null when no row is kept under `identity`.
SurfacePropertyRow* SurfaceInspectorView::propertyRow(const QString& identity) const
{
    const auto it = m_rows.constFind(identity);
    return it != m_rows.constEnd() ? (*it)->row : nullptr;
}

QSize SurfaceInspectorView::sizeHint() const { return {330, 560}; }

// --- Building ---

void SurfaceInspectorView::build()
{
    // Pages are later switched with setCurrentWidget, so their order here does not select
    // anything.
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);

    m_nothing = new ContentUnavailableWidget(
        tr("Nothing selected"), QStringLiteral("cursorarrow.and.square.on.square.dashed"),
        tr("Select a component in the outline, or click one in the preview with the Select tool."));
    m_nothing->setObjectName(QStringLiteral("nothingSelected"));
    m_pages->addWidget(m_nothing);
    m_pages->addWidget(buildMulti());
    m_pages->addWidget(buildSingle());
}

QWidget* SurfaceInspectorView::buildMulti()
{
    m_multi = new QWidget;
    m_multi->setObjectName(QStringLiteral("multiSelection"));
    auto* page = new QVBoxLayout(m_multi);
    page->setContentsMargins(pageMargin, sectionSpacing, pageMargin, sectionSpacing);
    QGroupBox* box = groupBox(QStringLiteral("multiSection"));
    auto* column = new QVBoxLayout(box);
    column->setSpacing(10);
    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(6);
    m_multiSymbol = new QLabel;
    m_multiCount = plainLabel();
    m_multiCount->setObjectName(QStringLiteral("selectionCount"));
    m_multiCount->setFont(TextStyle::semibold(m_multiCount->font()));
    countRow->addWidget(m_multiSymbol);
    countRow->addWidget(m_multiCount, 1);
    column->addLayout(countRow);
    auto* actions = new QHBoxLayout;
    QToolButton* duplicate =
        actionButton(QStringLiteral("multiDuplicate"), tr("Duplicate"), QStringLiteral("plus.square.on.square"));
    // Both Delete buttons are stored so applyPalette() can colour each one red.
    m_deleteButtons[0] = actionButton(QStringLiteral("multiDelete"), tr("Delete"), QStringLiteral("trash"));
    actions->addWidget(duplicate);
    actions->addStretch(1);
    actions->addWidget(m_deleteButtons[0]);
    column->addLayout(actions);
    page->addWidget(box);
    page->addStretch(1);

    connectSelectionActions(duplicate, m_deleteButtons[0]);
    return m_multi;
}

QWidget* SurfaceInspectorView::buildSingle()
{
    // Content is resized to the viewport width and can never scroll sideways. This is why long
    // labels use Ignored size policies and why the arrange buttons can shrink.
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("singleNode"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    WheelGuard::protect(m_scroll);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("singleNodeContent"));
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(pageMargin, sectionSpacing, pageMargin, sectionSpacing);
    page->setSpacing(sectionSpacing);

    // Header: breadcrumb, title, intent, Hidden.
    QGroupBox* header = groupBox(QStringLiteral("headerSection"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setSpacing(8);
    m_breadcrumb = new QWidget;
    m_breadcrumb->setObjectName(QStringLiteral("breadcrumb"));
    // Deep pages clip the trail rather than widen the column.
    m_breadcrumb->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_breadcrumbLayout = new QHBoxLayout(m_breadcrumb);
    m_breadcrumbLayout->setContentsMargins(0, 0, 0, 0);
    m_breadcrumbLayout->setSpacing(crumbSpacing);
    headerColumn->addWidget(m_breadcrumb);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(titleSpacing);
    m_titleSymbol = new QLabel;
    m_titleSymbol->setObjectName(QStringLiteral("titleSymbol"));
    // The label is 2 px larger than the 22 px symbol on each axis, so the symbol is centred inside
    // it.
    m_titleSymbol->setFixedSize(titleSymbolSize + 2, titleSymbolSize + 2);
    m_titleSymbol->setAlignment(Qt::AlignCenter);
    titleRow->addWidget(m_titleSymbol, 0, Qt::AlignVCenter);
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(2);
    m_titleType = plainLabel();
    m_titleType->setObjectName(QStringLiteral("titleType"));
    // A long type name or id is clipped instead of widening the column.
    m_titleType->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_titleId = plainLabel();
    m_titleId->setObjectName(QStringLiteral("titleId"));
    m_titleId->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_titleId->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleColumn->addWidget(m_titleType);
    titleColumn->addWidget(m_titleId);
    titleRow->addLayout(titleColumn, 1);
    headerColumn->addLayout(titleRow);

    m_intent = plainLabel();
    m_intent->setObjectName(QStringLiteral("intent"));
    m_intent->setWordWrap(true);
    headerColumn->addWidget(m_intent);

    m_hidden = new QCheckBox(tr("Hidden"));
    m_hidden->setObjectName(QStringLiteral("hiddenToggle"));
    m_hidden->setToolTip(tr("Renders the component with the hidden attribute"));
    headerColumn->addWidget(m_hidden);
    // clicked fires only for user toggles, not for setChecked in showSingle, so drawing never
    // writes the hidden state.
    connect(m_hidden, &QCheckBox::clicked, this, [this](bool on) {
        m_model.setHidden(on);
        refresh();  // shows the stored state again when nothing was written
    });
    page->addWidget(header);

    // Data source.
    m_dataSource = groupBox(QStringLiteral("dataSourceSection"), tr("Data source"));
    auto* dataColumn = new QVBoxLayout(m_dataSource);
    dataColumn->setSpacing(8);
    auto* noticeRow = new QHBoxLayout;
    noticeRow->setSpacing(6);
    m_dataSourceSymbol = new QLabel;
    m_dataSourceNotice = plainLabel(tr("Fed by this page’s table — data comes from the database at runtime."));
    m_dataSourceNotice->setObjectName(QStringLiteral("dataSourceNotice"));
    m_dataSourceNotice->setWordWrap(true);
    noticeRow->addWidget(m_dataSourceSymbol, 0, Qt::AlignTop);
    noticeRow->addWidget(m_dataSourceNotice, 1);
    dataColumn->addLayout(noticeRow);
    m_expressions = new QFormLayout;
    m_expressions->setLabelAlignment(Qt::AlignLeft);
    m_expressions->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_expressions->setRowWrapPolicy(QFormLayout::WrapLongRows);
    dataColumn->addLayout(m_expressions);
    m_dataSourceFootnote = plainLabel(tr("Editing is limited to styling and static text — the data itself is generated."));
    m_dataSourceFootnote->setObjectName(QStringLiteral("dataSourceFootnote"));
    m_dataSourceFootnote->setWordWrap(true);
    dataColumn->addWidget(m_dataSourceFootnote);
    page->addWidget(m_dataSource);

    // Form data binding.
    m_form = groupBox(QStringLiteral("formBindingSection"), tr("Form data binding"));
    auto* formColumn = new QVBoxLayout(m_form);
    formColumn->setSpacing(8);
    m_formNotice = plainLabel(tr("This node is fed by the page's generated bindings."));
    m_formNotice->setObjectName(QStringLiteral("formBoundNotice"));
    m_formNotice->setWordWrap(true);
    formColumn->addWidget(m_formNotice);
    // The table and the column pickers share one form, so their fields line up.
    m_columns = new QWidget;
    m_columns->setObjectName(QStringLiteral("bindingPickers"));
    m_columnLayout = new QFormLayout(m_columns);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setLabelAlignment(Qt::AlignLeft);
    m_columnLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_columnLayout->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_tablePicker = new QComboBox;
    m_tablePicker->setObjectName(QStringLiteral("tablePicker"));
    m_tablePicker->setAccessibleName(tr("Save to table"));
    // Sized to about eight characters, so long table names do not widen the column.
    m_tablePicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_tablePicker->setMinimumContentsLength(8);
    // The table picker is always row 0 of this form; the column pickers occupy rows 1 onward,
    // which showFormBinding relies on.
    m_columnLayout->addRow(plainLabel(tr("Save to table")), m_tablePicker);
    formColumn->addWidget(m_columns);
    m_skippedFootnote = plainLabel(tr("Fields without a field name are skipped — set one in Options first."));
    m_skippedFootnote->setObjectName(QStringLiteral("skippedFootnote"));
    m_skippedFootnote->setWordWrap(true);
    formColumn->addWidget(m_skippedFootnote);
    m_bindButton = new QPushButton(tr("Bind form"));
    m_bindButton->setObjectName(QStringLiteral("bindForm"));
    auto* bindRow = new QHBoxLayout;
    bindRow->addStretch(1);
    bindRow->addWidget(m_bindButton);
    formColumn->addLayout(bindRow);
    m_insertFootnote = plainLabel(tr("New submissions of this form will insert rows into the table."));
    m_insertFootnote->setObjectName(QStringLiteral("insertFootnote"));
    m_insertFootnote->setWordWrap(true);
    formColumn->addWidget(m_insertFootnote);
    page->addWidget(m_form);

    // activated fires only on user choices. The item data holds the raw table name, which is empty
    // for the "None" entry.
    connect(m_tablePicker, &QComboBox::activated, this, [this](int index) {
        m_model.setBindingTable(m_tablePicker->itemData(index).toString());
        refresh();
    });
    // The form node is looked up again in the current surface by m_formNodeId. If there is no
    // chosen table or the node is no longer found, nothing is written.
    connect(m_bindButton, &QPushButton::clicked, this, [this] {
        const DatabaseSchema::Table* table = m_model.chosenTable();
        const json surface = m_model.inputs().surface();
        const auto path = SurfaceTree::path(m_formNodeId, surface);
        const auto node = path ? SurfaceTree::node(*path, surface) : std::nullopt;
        if (!table || !node)
            return;
        // The table is copied before bindForm, so the call does not receive a pointer into the
        // model it is changing.
        const DatabaseSchema::Table chosen = *table;
        m_model.bindForm(Model::formFields(*node), chosen, m_formNodeId);
        refresh();
    });

    // Property sections.
    using Title = SurfaceInspectorSection::Title;
    // One group box per property section, named after its title, such as a lowercase title
    // followed by "Section". Boxes are filled with rows in showSections.
    for (const Title title : {Title::content, Title::options, Title::data}) {
        const int i = sectionIndex(title);
        const QString name = SurfaceInspectorSection::rawValue(title);
        m_sectionBoxes[i] = groupBox(name.toLower() + QStringLiteral("Section"), name);
        m_sectionLayouts[i] = new QVBoxLayout(m_sectionBoxes[i]);
        m_sectionLayouts[i]->setSpacing(8);
        page->addWidget(m_sectionBoxes[i]);
    }

    // Arrange.
    QGroupBox* arrange = groupBox(QStringLiteral("arrangeSection"), tr("Arrange"));
    auto* arrangeColumn = new QVBoxLayout(arrange);
    arrangeColumn->setSpacing(8);
    m_arrangeCaption = plainLabel();
    m_arrangeCaption->setObjectName(QStringLiteral("arrangeCaption"));
    arrangeColumn->addWidget(m_arrangeCaption);
    m_up = actionButton(QStringLiteral("moveUp"), tr("Up"), QStringLiteral("arrow.up"));
    m_down = actionButton(QStringLiteral("moveDown"), tr("Down"), QStringLiteral("arrow.down"));
    QToolButton* duplicate =
        actionButton(QStringLiteral("duplicate"), tr("Duplicate"), QStringLiteral("plus.square.on.square"));
    m_deleteButtons[1] = actionButton(QStringLiteral("delete"), tr("Delete"), QStringLiteral("trash"));
    // Up and Down are the leading group, so they lose their texts first when the column narrows.
    arrangeColumn->addWidget(new ButtonRow({m_up, m_down}, {duplicate, m_deleteButtons[1]}));
    page->addWidget(arrange);
    page->addStretch(1);

    // Moves the shown node one place back or forward through the model, then redraws.
    connect(m_up, &QToolButton::clicked, this, [this] {
        m_model.move(m_formNodeId, -1);
        refresh();
    });
    connect(m_down, &QToolButton::clicked, this, [this] {
        m_model.move(m_formNodeId, +1);
        refresh();
    });
    connectSelectionActions(duplicate, m_deleteButtons[1]);

    m_scroll->setWidget(content);
    return m_scroll;
}

// Duplicate and Delete act on the whole selection in both forms.
void SurfaceInspectorView::connectSelectionActions(QToolButton* duplicate, QToolButton* remove)
{
    // Both pages route here, so the multi-selection and single-node buttons behave the same.
    connect(duplicate, &QToolButton::clicked, this, [this] {
        m_model.duplicateSelection();
        refresh();
    });
    connect(remove, &QToolButton::clicked, this, [this] {
        m_model.deleteSelection();
        refresh();
    });
}

// --- Showing ---

void SurfaceInspectorView::refresh()
{
    // A write made while redrawing (a row's last commit as its focus moves)
    // makes the host ask again; that redraw follows this one.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    do {
        m_refreshAgain = false;
        refreshOnce();
    } while (m_refreshAgain);
    m_refreshing = false;
}

void SurfaceInspectorView::refreshOnce()
{
    ++m_redraws;
    // The snapshot is taken before drawing, so setInputs compares against exactly what this pass
    // draws.
    m_drawn = drawnFrom();
    const json& surface = m_drawn->surface;
    const QSet<QString>& selection = m_drawn->selection;
    const std::optional<Model::SingleNodeForm> form = m_model.singleNodeForm(surface, selection);
    // A single-node form wins. Otherwise zero or one selected node shows the empty page, and two
    // or more show the multi-selection page.
    if (form)
        m_display = Model::Display::singleNode;
    else
        m_display = selection.size() < 2 ? Model::Display::nothing : Model::Display::multiSelection;

    if (!form) {
        // Rows first, so nothing of theirs commits while the page changes.
        for (const QString& identity : m_rows.keys())
            dropRow(identity);
        // Cleared so later actions have no stale node to act on.
        m_formNodeId.clear();
    }
    switch (m_display) {
    case Model::Display::nothing:
        m_pages->setCurrentWidget(m_nothing);
        break;
    case Model::Display::multiSelection:
        m_multiCount->setText(m_model.selectionCountText());
        m_pages->setCurrentWidget(m_multi);
        break;
    case Model::Display::singleNode:
        // The form is filled before the page is shown, so it never appears half-drawn.
        showSingle(*form);
        m_pages->setCurrentWidget(m_scroll);
        break;
    }
}

void SurfaceInspectorView::showSingle(const Model::SingleNodeForm& form)
{
    m_formNodeId = form.nodeId;
    showSections(form);

    showBreadcrumb(form.breadcrumb);
    // The icon is rebuilt only when the symbol name changes.
    if (SymbolIcon::symbolOf(m_titleSymbol) != form.symbolName)
        SymbolIcon::apply(m_titleSymbol, form.symbolName, titleSymbolSize, palette().color(QPalette::Highlight));
    m_titleType->setText(form.type);
    m_titleId->setText(QLatin1Char('#') + form.nodeId);
    m_intent->setText(form.intent);
    m_intent->setVisible(!form.intent.isEmpty());
    // setChecked does not emit clicked, so this does not loop back into setHidden.
    m_hidden->setChecked(form.hidden);

    showDataSource(form);
    showFormBinding(form);

    m_arrangeCaption->setText(form.arrangeCaption);
    m_up->setEnabled(form.upEnabled);
    m_down->setEnabled(form.downEnabled);
}

void SurfaceInspectorView::showBreadcrumb(const std::vector<Model::Crumb>& crumbs)
{
    // Visibility is updated even when the trail is unchanged.
    m_breadcrumb->setVisible(!crumbs.empty());
    // An equal trail keeps its buttons, so a redraw does not throw away the crumb under the
    // cursor.
    if (crumbs == m_shownCrumbs)
        return;
    m_shownCrumbs = crumbs;
    // Gone at the next turn: the clicked crumb is among them.
    while (QLayoutItem* item = m_breadcrumbLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // A chevron goes before every crumb but the first: n crumbs give n − 1 chevrons. Each widget
    // is shown explicitly because it joins an already visible parent.
    for (size_t i = 0; i < crumbs.size(); ++i) {
        if (i > 0) {
            auto* chevron = new QLabel(m_breadcrumb);
            chevron->setObjectName(QStringLiteral("crumbSeparator"));
            m_breadcrumbLayout->addWidget(chevron);
            chevron->show();
        }
        auto* crumb = new QToolButton(m_breadcrumb);
        crumb->setObjectName(QStringLiteral("crumb"));
        crumb->setAutoRaise(true);
        crumb->setToolTip(tr("Select this container"));
        // The full text is kept as a property, so paintBreadcrumb can elide it again from scratch
        // after a font change.
        crumb->setProperty("crumbText", crumbs[i].text);
        const QString id = crumbs[i].id;
        // The crumb's id is captured by value, since `crumbs` does not outlive this call.
        connect(crumb, &QToolButton::clicked, this, [this, id] {
            m_model.selectAncestor(id);
            refresh();
        });
        m_breadcrumbLayout->addWidget(crumb);
        crumb->show();
    }
    // Keeps the crumbs packed to the left.
    m_breadcrumbLayout->addStretch(1);
    paintBreadcrumb();
}

// Fonts and colours of the trail, again whenever the palette changes.
void SurfaceInspectorView::paintBreadcrumb()
{
    const QFont font = TextStyle::caption(this->font());
    for (int i = 0; i < m_breadcrumbLayout->count(); ++i) {
        // The trailing stretch has no widget, so both casts fail for it and it is skipped.
        QWidget* item = m_breadcrumbLayout->itemAt(i)->widget();
        if (auto* crumb = qobject_cast<QToolButton*>(item)) {
            crumb->setFont(font);
            crumb->setText(literalButtonText(
                QFontMetrics(font).elidedText(crumb->property("crumbText").toString(), Qt::ElideRight, crumbTextWidth)));
            InspectorStyle::setColor(crumb, QPalette::ButtonText, InspectorStyle::secondaryColor(palette()));
        } else if (auto* chevron = qobject_cast<QLabel*>(item)) {
            // Chevrons are sized 2 px below the line height of the caption2 font.
            const int size = QFontMetrics(TabStyle::font(TabStyle::Kind::caption2, font)).height() - 2;
            SymbolIcon::apply(chevron, QStringLiteral("chevron.right"), size,
                              InspectorStyle::tertiaryColor(palette()));
        }
    }
}

void SurfaceInspectorView::showDataSource(const Model::SingleNodeForm& form)
{
    // When the node is not bound, the section is hidden and its old rows are left as they are.
    m_dataSource->setVisible(form.bound);
    if (!form.bound)
        return;
    // Redrawn only when the expressions change, so a selected text stays selected.
    std::vector<Model::DataSourceRow> shown;
    // Rebuilds the shown rows from the widgets: key from the expression's property, then the label
    // text, then the expression text, so they can be compared with the form's rows.
    for (int row = 0; row < m_expressions->rowCount(); ++row) {
        auto* label = qobject_cast<QLabel*>(m_expressions->itemAt(row, QFormLayout::LabelRole)->widget());
        auto* text = qobject_cast<QLabel*>(m_expressions->itemAt(row, QFormLayout::FieldRole)->widget());
        shown.push_back({text->property("key").toString(), label->text(), text->text()});
    }
    if (shown == form.dataSource)
        return;
    // Deletion is deferred; new rows are appended once the old ones are taken out.
    clearForm(m_expressions);
    for (const Model::DataSourceRow& row : form.dataSource) {
        QLabel* expression = plainLabel(row.expression);
        expression->setObjectName(QStringLiteral("expression"));
        expression->setProperty("key", row.key);
        expression->setFont(monospacedCaption(font()));
        expression->setWordWrap(true);
        expression->setTextInteractionFlags(Qt::TextSelectableByMouse);
        InspectorStyle::setColor(expression, QPalette::WindowText, InspectorStyle::secondaryColor(palette()));
        QLabel* label = plainLabel(row.label);
        m_expressions->addRow(label, expression);
        // Shown explicitly because the form is already visible.
        label->show();
        expression->show();
    }
}

void SurfaceInspectorView::showFormBinding(const Model::SingleNodeForm& form)
{
    m_form->setVisible(form.formBinding.has_value());
    // When there is no binding, a default-constructed section still drives the widgets below, so
    // the hidden section holds consistent values.
    const Model::FormBinding section = form.formBinding.value_or(Model::FormBinding{});
    m_formNotice->setVisible(section.showsBoundNotice);
    {
        // Filled with its signals blocked: drawing never chooses a table.
        const QSignalBlocker blocker(m_tablePicker);
        QStringList shown;
        for (int i = 0; i < m_tablePicker->count(); ++i)
            shown << m_tablePicker->itemData(i).toString();
        // Refilled when the choices differ or the picker is empty. An empty table name appears as
        // "None" and keeps "" as its data.
        if (shown != section.tableChoices || m_tablePicker->count() == 0) {
            m_tablePicker->clear();
            for (const QString& table : section.tableChoices)
                m_tablePicker->addItem(table.isEmpty() ? tr("None") : table, table);
        }
        // Set on every pass, also when the items are unchanged.
        m_tablePicker->setCurrentIndex(section.tableIndex);
    }

    m_skippedFootnote->setVisible(section.showsColumns && section.showsSkippedFootnote);
    m_bindButton->setVisible(section.showsColumns);
    m_bindButton->setEnabled(section.bindEnabled);
    m_insertFootnote->setVisible(section.showsColumns);

    // One picker per field, kept while the same fields are shown.
    QStringList keys;
    for (const Model::ColumnPicker& picker : section.pickers) {
        QString key = picker.field.id;
        while (keys.contains(key))
            key += QLatin1Char('+');
        keys << key;
    }
    if (keys != m_shownPickerKeys) {
        // Keeps row 0, the table picker, and defers deleting the old pickers.
        clearForm(m_columnLayout, 1);
        m_columnPickers.clear();
        m_shownPickerKeys = keys;
        for (int i = 0; i < keys.size(); ++i) {
            auto* combo = new QComboBox;
            combo->setObjectName(QStringLiteral("columnPicker"));
            combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            combo->setMinimumContentsLength(8);
            // The input name is read from the combo at activation time, and the loop below
            // refreshes it on every pass, so a reused combo commits for its current field.
            connect(combo, &QComboBox::activated, this, [this, combo](int index) {
                m_model.setBindingColumn(combo->property("inputName").toString(), combo->itemText(index));
                refresh();
            });
            QLabel* label = plainLabel();
            m_columnLayout->addRow(label, combo);
            // Shown now, not at the next turn, so the form is whole when it is drawn.
            label->show();
            combo->show();
            m_columnPickers << combo;
        }
    }
    // There is one combo per picker, because the keys were built from section.pickers. Picker i
    // sits in form row i + 1.
    for (int i = 0; i < m_columnPickers.size(); ++i) {
        const Model::ColumnPicker& picker = section.pickers[size_t(i)];
        QComboBox* combo = m_columnPickers[i];
        auto* label = qobject_cast<QLabel*>(m_columnLayout->itemAt(i + 1, QFormLayout::LabelRole)->widget());
        label->setText(picker.field.label);
        combo->setAccessibleName(picker.field.label);
        combo->setProperty("inputName", picker.field.inputName);
        // No signals while the items and the current index are set.
        const QSignalBlocker blocker(combo);
        QStringList shown;
        for (int c = 0; c < combo->count(); ++c)
            shown << combo->itemText(c);
        if (shown != picker.columns) {
            combo->clear();
            combo->addItems(picker.columns);
        }
        combo->setCurrentIndex(picker.currentIndex);
    }
}

// Drops kept rows that are no longer wanted, then reuses or creates each row and moves it to its
// position within its section. Finally, each section box is shown only if the form lists that
// section.
void SurfaceInspectorView::showSections(const Model::SingleNodeForm& form)
{
    QSet<QString> wanted;
    for (const Model::Section& section : form.sections)
        for (const Model::PropertyRow& row : section.rows)
            wanted.insert(row.identity);
    for (const QString& identity : m_rows.keys())
        if (!wanted.contains(identity))
            dropRow(identity);

    bool shown[3] = {false, false, false};
    for (const Model::Section& section : form.sections) {
        const int s = sectionIndex(section.title);
        shown[s] = true;
        QVBoxLayout* layout = m_sectionLayouts[s];
        for (int index = 0; index < static_cast<int>(section.rows.size()); ++index) {
            const Model::PropertyRow& row = section.rows[size_t(index)];
            auto it = m_rows.find(row.identity);
            // The same identity with another editor (the node's type changed) is a new row.
            if (it != m_rows.end()
                && ((*it)->type != row.type || (*it)->property != row.property || (*it)->section != s)) {
                // A row moving to another section is rebuilt as well, since its parent is the old
                // section's box.
                dropRow(row.identity);
                it = m_rows.end();
            }
            if (it == m_rows.end()) {
                auto kept = std::make_shared<KeptRow>();
                kept->type = row.type;
                kept->property = row.property;
                kept->section = s;
                // The callback captures copies, not references into `row`, which belongs to a form
                // that lives only for this pass.
                const std::shared_ptr<bool> live = kept->live;
                const QString nodeId = row.nodeId;
                const QString key = row.property.id;
                kept->row = new SurfacePropertyRow(
                    row.nodeId, row.type, row.property, row.value,
                    [this, live, nodeId, key](const SurfacePropertyRowModel::Value& value) {
                        // Commits from a row that has been dropped, or whose view is being
                        // destroyed, are ignored.
                        if (!*live)
                            return;
                        m_model.commit(nodeId, key, value);
                        refresh();
                    },
                    m_sectionBoxes[s]);
                kept->row->setObjectName(row.identity);
                it = m_rows.insert(row.identity, kept);
            } else {
                (*it)->row->setValue(row.value);
            }
            SurfacePropertyRow* widget = (*it)->row;
            // A new widget has index −1 and is inserted. Going from rows [a, b] to [b, a], b moves
            // to 0, and a is then already at 1.
            if (layout->indexOf(widget) != index) {
                layout->removeWidget(widget);
                layout->insertWidget(index, widget);
            }
            widget->show();
        }
    }
    // Sections the form does not list stay hidden, even though their boxes may still hold rows
    // waiting for deletion.
    for (int s = 0; s < 3; ++s)
        m_sectionBoxes[s]->setVisible(shown[s]);
}

void SurfaceInspectorView::dropRow(const QString& identity)
{
    // Takes the row out of m_rows. An unknown identity yields a null pointer and does nothing.
    const std::shared_ptr<KeptRow> kept = m_rows.take(identity);
    if (!kept)
        return;
    *kept->live = false;
    SurfacePropertyRow* row = kept->row;
    // Takes the row out of its section's layout, so it no longer holds a place in the form.
    if (QLayout* layout = row->parentWidget() ? row->parentWidget()->layout() : nullptr)
        layout->removeWidget(row);
    row->hide();
    // The row may be the one whose commit is running.
    row->deleteLater();
}

void SurfaceInspectorView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Skipped until build() has created the pages. A redraw follows so the colours and icons set
    // during drawing are applied again.
    if (m_pages && (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)) {
        applyPalette();
        refresh();
    }
}

// Everything drawn in colours of the palette; run again when the desktop
// switches between light and dark.
void SurfaceInspectorView::applyPalette()
{
    // Covers fonts, colours and symbols on widgets that build() creates. Rows that the show*
    // methods create later are styled when they are built.
    const QPalette& colors = palette();
    const QColor secondary = InspectorStyle::secondaryColor(colors);
    const QColor tertiary = InspectorStyle::tertiaryColor(colors);
    const QFont body = font();

    SymbolIcon::apply(m_multiSymbol, QStringLiteral("rectangle.on.rectangle"), QFontMetrics(body).height() + 2);
    m_titleType->setFont(TextStyle::semibold(body));
    m_titleId->setFont(monospacedCaption(body));
    InspectorStyle::setColor(m_titleId, QPalette::WindowText, secondary);
    for (QLabel* label : {m_intent, m_dataSourceNotice, m_formNotice, m_arrangeCaption}) {
        label->setFont(TextStyle::caption(body));
        InspectorStyle::setColor(label, QPalette::WindowText, secondary);
    }
    for (QLabel* label : {m_dataSourceFootnote, m_skippedFootnote, m_insertFootnote}) {
        label->setFont(TabStyle::font(TabStyle::Kind::caption2, body));
        InspectorStyle::setColor(label, QPalette::WindowText, tertiary);
    }
    SymbolIcon::apply(m_dataSourceSymbol, QStringLiteral("tablecells"),
                      QFontMetrics(TextStyle::caption(body)).height(), secondary);
    // Both Delete buttons get the red text and a red trash symbol.
    for (QToolButton* button : m_deleteButtons) {
        const QColor red = InspectorStyle::redColor(colors);
        InspectorStyle::setColor(button, QPalette::ButtonText, red);
        SymbolIcon::apply(button, QStringLiteral("trash"), red);
    }
    paintBreadcrumb();
    // Recoloured in place, because showDataSource keeps unchanged expression rows.
    for (int row = 0; row < m_expressions->rowCount(); ++row)
        if (QWidget* text = m_expressions->itemAt(row, QFormLayout::FieldRole)->widget())
            InspectorStyle::setColor(text, QPalette::WindowText, secondary);
    // Re-tinted only once a title symbol has been set.
    if (const QString symbol = SymbolIcon::symbolOf(m_titleSymbol); !symbol.isEmpty())
        SymbolIcon::apply(m_titleSymbol, symbol, titleSymbolSize, colors.color(QPalette::Highlight));
}
