/*
 * Builds one inspector row from a SurfacePropertyRowModel it owns: a label, then one editor picked
 * by the property's kind. User actions go to the model through choose, setOn, typeText and
 * editJSON, and the model's change callback runs refresh, which copies the stored value, drafts
 * and error back into the widgets under signal blockers so that showing a value commits nothing.
 * Focus leaving the line edit or JSON editor makes the model finish editing at once. Palette and
 * font changes recolour and resize the disclosure caption and the error row.
 */
#include "ui/editor/inspector/SurfacePropertyRow.h"

#include "ui/common/SymbolIcon.h"
#include "ui/editor/inspector/InspectorStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using Case = SurfacePropertySpec::Kind::Case;

// Widths and heights are in pixels; the label column is counted in average character widths, and
// the JSON font size is in points.
const int choiceMaximumWidth = 200;
const int labelColumnCharacters = 12;
const int numberMaximumWidth = 140;
const int jsonEditorMinimumHeight = 72;
const int jsonEditorMaximumHeight = 240;
const int jsonEditorPointSize = 11;

}  // namespace

SurfacePropertyRow::SurfacePropertyRow(const QString& nodeId, const QString& type, const SurfacePropertySpec& property,
                                       SurfacePropertyRowModel::Value value, SurfacePropertyRowModel::Commit commit,
                                       QWidget* parent)
    : QWidget(parent)
    , m_model(std::make_unique<SurfacePropertyRowModel>(nodeId, type, property, std::move(value), std::move(commit)))
{
    // The row is a vertical stack: the header line of label and editor first, then, for text and
    // JSON rows, the error row or JSON box that the builders add beneath it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    layout->addLayout(header);

    m_label = new QLabel(SurfacePropertyRowModel::propertyDisplayName(property.id), this);
    // Rows stack in one column: common labels end in the same place, so the fields line up.
    m_label->setMinimumWidth(m_label->fontMetrics().averageCharWidth() * labelColumnCharacters);
    header->addWidget(m_label);

    // Each case builds one editor and leaves the other pointers null; refresh, applyPalette,
    // setExpanded and the destructor test those pointers to tell which kind of row this is.
    switch (property.kind.which) {
    case Case::enumeration:
        buildChoice(header);
        break;
    case Case::boolean:
        buildToggle(header);
        break;
    case Case::number:
    case Case::text:
    case Case::textOrNumber:
        buildLineEdit(header);
        break;
    case Case::array:
    case Case::object:
        buildJSONEditor(header);
        break;
    }
    // The JSON editor is too big a place for a hint that covers it.
    if (!property.kind.isCollection())
        setToolTip(property.summary);

    // The callback goes in only once every widget exists; building the model reported no change,
    // so the explicit refresh fills the editor for the first time.
    m_model->setOnChange([this] { refresh(); });
    applyPalette();
    refresh();
}

SurfacePropertyRow::~SurfacePropertyRow()
{
    // The children go after this row: their last focus change must not reach
    // a model that is gone, and a pending commit is dropped with the model.
    if (m_field)
        m_field->removeEventFilter(this);
    if (m_jsonEditor)
        m_jsonEditor->removeEventFilter(this);
    // A change reported while the model is torn down must not call refresh on this half-destroyed
    // row.
    m_model->setOnChange({});
}

void SurfacePropertyRow::buildChoice(QHBoxLayout* header)
{
    // Item 0 is "Default" with empty data: picking it makes the model send no value, which removes
    // the property; refresh adds the other items.
    m_choice = new QComboBox(this);
    m_choice->setMaximumWidth(choiceMaximumWidth);
    m_choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_choice->setAccessibleName(m_label->text());
    header->addStretch(1);
    header->addWidget(m_choice);
    // activated fires only on a user's pick, never on refresh's setCurrentIndex, so showing a
    // value commits nothing.
    connect(m_choice, &QComboBox::activated, this, [this](int index) {
        // The commit may delete this row, so m_choice and refresh are touched only while the guard
        // still points here.
        const QPointer<SurfacePropertyRow> self(this);
        m_model->choose(m_choice->itemData(index).toString());
        if (self)
            refresh();  // shows the stored value again when nothing was written
    });
}

void SurfacePropertyRow::buildToggle(QHBoxLayout* header)
{
    m_toggle = new QCheckBox(this);
    m_toggle->setAccessibleName(m_label->text());
    header->addStretch(1);
    header->addWidget(m_toggle);
    // clicked comes only from the user, so refresh's setChecked does not loop back; unchecking
    // sends no value rather than false.
    connect(m_toggle, &QCheckBox::clicked, this, [this](bool on) {
        const QPointer<SurfacePropertyRow> self(this);
        m_model->setOn(on);
        if (self)
            refresh();
    });
}

void SurfacePropertyRow::buildLineEdit(QHBoxLayout* header)
{
    m_field = new QLineEdit(this);
    m_field->setAccessibleName(m_label->text());
    // Number fields stay narrow and sit at the right edge after a stretch; text fields take all
    // the width past the label.
    if (m_model->property().kind.which == Case::number) {
        m_field->setMaximumWidth(numberMaximumWidth);
        header->addStretch(1);
        header->addWidget(m_field);
    } else {
        header->addWidget(m_field, 1);
    }
    // The filter sees focus leave the field, which makes the model commit the draft without
    // waiting for its delay.
    m_field->installEventFilter(this);
    // Under the field: why the typed text was not applied.
    buildErrorRow(this, layout());
    // The field shows what the model reads back, as any bound field does.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        // typeText keeps the draft and restarts the commit delay; refresh then finds the field
        // already showing that draft and leaves it, so the cursor does not jump.
        m_model->typeText(text);
        refresh();
    });
}

void SurfacePropertyRow::buildJSONEditor(QHBoxLayout* header)
{
    m_disclosure = new QToolButton(this);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setFont(TextStyle::caption(font()));
    m_disclosure->setAccessibleName(m_label->text());
    header->addStretch(1);
    header->addWidget(m_disclosure);

    // The editor and its error row share one box added under the header, so collapsing hides both;
    // the box starts closed.
    m_jsonBox = new QWidget(this);
    auto* box = new QVBoxLayout(m_jsonBox);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    m_jsonEditor = new QPlainTextEdit(m_jsonBox);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(jsonEditorPointSize);
    m_jsonEditor->setFont(mono);
    m_jsonEditor->setMinimumHeight(jsonEditorMinimumHeight);
    m_jsonEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_jsonEditor->setAccessibleName(m_label->text());
    box->addWidget(m_jsonEditor);

    buildErrorRow(m_jsonBox, box);
    layout()->addWidget(m_jsonBox);
    m_jsonBox->setVisible(false);

    // The row comes on screen now: the editor starts from the stored value.
    m_model->seedJSONDraft();
    {
        // Blocked so that seeding does not count as an edit and schedule a commit of the unchanged
        // value.
        const QSignalBlocker blocker(m_jsonEditor);
        m_jsonEditor->setPlainText(m_model->jsonDraft());
    }
    m_jsonEditor->installEventFilter(this);
    fitJSONEditor();
    // Each keystroke resizes the editor and restarts the model's commit delay. The editor's text
    // is set only here; refresh updates the caption and the message, not the text.
    connect(m_jsonEditor, &QPlainTextEdit::textChanged, this, [this] {
        fitJSONEditor();
        m_model->editJSON(m_jsonEditor->toPlainText());
    });
    connect(m_disclosure, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
}

void SurfacePropertyRow::buildErrorRow(QWidget* parent, QLayout* box)
{
    // A line edit puts this under the header in the row's own layout, a JSON row inside m_jsonBox;
    // either way it stays hidden until refresh finds an error.
    m_errorRow = new QWidget(parent);
    m_errorRow->setObjectName(QStringLiteral("propertyError"));
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(4);
    m_errorSymbol = new QLabel(m_errorRow);
    m_errorText = new QLabel(m_errorRow);
    m_errorText->setFont(TextStyle::caption(font()));
    m_errorText->setWordWrap(true);
    errorLayout->addWidget(m_errorSymbol, 0, Qt::AlignTop);
    errorLayout->addWidget(m_errorText, 1);
    box->addWidget(m_errorRow);
    m_errorRow->setVisible(false);
}

void SurfacePropertyRow::setValue(SurfacePropertyRowModel::Value value)
{
    // The model reports the change, which runs refresh; a text draft still being typed keeps
    // priority over the new value in the field.
    m_model->setValue(std::move(value));
}

void SurfacePropertyRow::setExpanded(bool expanded)
{
    // Rows without a disclosure button, every kind but array and object, ignore this.
    if (!m_disclosure)
        return;
    m_expanded = expanded;
    m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_jsonBox->setVisible(expanded);
}

// The editor grows with its text, from its least height up to a bound where it scrolls.
void SurfacePropertyRow::fitJSONEditor()
{
    // With NoWrap each block is one visual line. Example: 3 lines at 16 px spacing, margin 4,
    // frame 1 gives 48 + 8 + 2 = 58, raised to 72; 20 lines give 330, cut to 240.
    const int lines = std::max(1, m_jsonEditor->document()->blockCount());
    const int text = lines * QFontMetrics(m_jsonEditor->font()).lineSpacing()
        + 2 * int(m_jsonEditor->document()->documentMargin()) + 2 * m_jsonEditor->frameWidth();
    m_jsonEditor->setFixedHeight(std::clamp(text, jsonEditorMinimumHeight, jsonEditorMaximumHeight));
}

// Any other event, and focus moves to a popup, pass through untouched; the base call returns
// false, so the watched widget still gets the event.
bool SurfacePropertyRow::eventFilter(QObject* watched, QEvent* event)
{
    // A context menu takes focus for a moment; editing goes on after it.
    if ((watched == m_field || watched == m_jsonEditor) && event->type() == QEvent::FocusOut
        && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        m_model->finishEditing();
    return QWidget::eventFilter(watched, event);
}

// Fonts count too, because the captions and the error symbol are sized from font().
void SurfacePropertyRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyPalette();
}

// Everything drawn in colours of the palette; run again when the desktop
// switches between light and dark.
void SurfacePropertyRow::applyPalette()
{
    if (m_disclosure) {
        InspectorStyle::setColor(m_disclosure, QPalette::ButtonText, InspectorStyle::secondaryColor(palette()));
        m_disclosure->setFont(TextStyle::caption(font()));
    }
    if (m_errorText) {
        // One red for text and symbol; the symbol is as tall as one caption line.
        const QColor red = InspectorStyle::redColor(palette());
        m_errorText->setFont(TextStyle::caption(font()));
        InspectorStyle::setColor(m_errorText, QPalette::WindowText, red);
        SymbolIcon::apply(m_errorSymbol, QStringLiteral("exclamationmark.triangle"),
                          QFontMetrics(m_errorText->font()).height(), red);
    }
}

// Shows the model: the stored value, the row's drafts and the JSON message.
void SurfacePropertyRow::refresh()
{
    if (m_choice) {
        const QStringList choices = m_model->enumerationChoices();
        const QSignalBlocker blocker(m_choice);
        QStringList shown;
        // Index 0 is the Default item, so the comparison starts at 1.
        for (int i = 1; i < m_choice->count(); ++i)
            shown << m_choice->itemData(i).toString();
        // Rebuilt only on the first pass or when the offered list differs, so an unchanged list is
        // not cleared and refilled on every refresh.
        if (m_choice->count() == 0 || shown != choices) {
            m_choice->clear();
            m_choice->addItem(QStringLiteral("Default"), QString());
            for (const QString& choice : choices)
                m_choice->addItem(choice, choice);
        }
        // An empty selection, from no value or a non-string value, finds the Default item; max
        // turns findData's -1 into that item too.
        m_choice->setCurrentIndex(std::max(0, m_choice->findData(m_model->selectedChoice())));
    }
    if (m_toggle) {
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(m_model->isOn());
    }
    if (m_field) {
        m_field->setPlaceholderText(m_model->placeholder());
        // Left alone while it already shows the text, so the cursor stays.
        if (const QString text = m_model->displayText(); m_field->text() != text)
            m_field->setText(text);
    }
    // Any stored value reads "Configured"; with none the button shows only its arrow.
    if (m_disclosure)
        m_disclosure->setText(m_model->value() ? QStringLiteral("Configured") : QString());
    if (m_errorRow) {
        // Line-edit rows show the text refusal, JSON rows the JSON one; choice and toggle rows
        // have no error row.
        const auto& error = m_field ? m_model->textError() : m_model->jsonError();
        m_errorText->setText(error.value_or(QString()));
        m_errorRow->setVisible(error.has_value());
    }
}
