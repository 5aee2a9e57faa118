/*
 * Builds one row of the design form around a DesignColorRowModel bound to a hex string. Each user
 * action (typing, picking from the well, choosing in the combo, resetting) goes to the model
 * first, then to refresh, which copies the model's text, colour, choice and reset state back into
 * the widgets. The row keeps no colour state of its own. It adds a three-entry combo when "none"
 * is allowed and a caption label otherwise, and it keeps the hex field's outline visible on dark
 * palettes.
 */
#include "ui/tabs/DesignColorRow.h"

#include "ui/common/SymbolIcon.h"
#include "ui/tabs/ColorWell.h"

#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>

namespace {

// The pop-up keeps its fixed width; its text shrinks until the longest option
// shows whole instead of being cut at the arrow.
void fitOptionsToWidth(QComboBox* combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.rect = QRect(QPoint(0, 0), QSize(combo->width(), combo->sizeHint().height()));
    // The room is the edit area's width less two pixels, measured at the combo's current width;
    // the caller sets the fixed width before calling this.
    const int room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width() - 2;
    QFont font = combo->font();
    const auto widest = [&] {
        const QFontMetrics metrics(font);
        int width = 0;
        for (int i = 0; i < combo->count(); ++i)
            width = qMax(width, metrics.horizontalAdvance(combo->itemText(i)));
        return width;
    };
    // The font shrinks in half-point steps down to a floor of 7 points; from 13 points that is at
    // most 12 steps. Text still too wide at 7 points stays cut.
    while (widest() > room && font.pointSizeF() > 7.0)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    combo->setFont(font);
}

}  // namespace

DesignColorRow::DesignColorRow(const QString& title, QString& hex, std::function<QString()> fallback, bool allowsNone,
                               const QString& noneTitle, std::function<void()> onCommit, QWidget* parent)
    : QWidget(parent), m_model(hex, std::move(fallback), std::move(onCommit))
{
    // The title goes into the object name, so rows with different titles get distinct names.
    setObjectName(QStringLiteral("DesignColorRow:") + title);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);

    auto* label = new QLabel(title);
    m_well = new ColorWell(title);
    m_well->setColor(m_model.pickerColor());
    layout->addWidget(label);
    layout->addWidget(m_well);
    layout->addStretch(1);

    if (allowsNone) {
        m_choice = new QComboBox;
        m_choice->setObjectName(QStringLiteral("ColorChoice"));
        m_choice->setFixedWidth(110);
        m_choice->addItem(QStringLiteral("Default"), QStringLiteral("default"));
        m_choice->addItem(noneTitle, QStringLiteral("none"));
        m_choice->addItem(QStringLiteral("Custom"), QStringLiteral("custom"));
        fitOptionsToWidth(m_choice);
        layout->addWidget(m_choice);
        connect(m_choice, &QComboBox::activated, this, [this](int index) {
            // The order matches the items added above, so an activated index maps straight to a
            // Choice; refresh uses the Choice's integer value as the combo index in the other
            // direction.
            static constexpr DesignColorRowModel::Choice choices[] = {
                DesignColorRowModel::Choice::byDefault, DesignColorRowModel::Choice::none,
                DesignColorRowModel::Choice::custom};
            // An index out of range still refreshes, which puts the combo back on the model's
            // choice.
            if (index >= 0 && index < 3)
                m_model.choose(choices[index]);
            refresh();
        });
    } else {
        m_indicator = new QLabel;
        m_indicator->setObjectName(QStringLiteral("ColorIndicator"));
        m_indicator->setFixedWidth(56);
        m_indicator->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_indicator->setForegroundRole(QPalette::PlaceholderText);
        QFont caption = m_indicator->font();
        // The caption is 85% of the label's normal size.
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        m_indicator->setFont(caption);
        layout->addWidget(m_indicator);
    }

    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("ColorField"));
    m_field->setPlaceholderText(QStringLiteral("#Hex"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(11);
    m_field->setFont(mono);
    m_field->setMaximumWidth(92);
    // Applied for the palette in effect now; changeEvent applies it again when the palette
    // changes.
    frameOnBase(m_field);
    layout->addWidget(m_field);

    m_reset = new QToolButton;
    m_reset->setObjectName(QStringLiteral("ColorReset"));
    m_reset->setIcon(SymbolIcon::icon(QStringLiteral("arrow.uturn.backward")));
    m_reset->setAutoRaise(true);
    m_reset->setToolTip(QStringLiteral("Reset to default"));
    layout->addWidget(m_reset);

    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.textEdited(text);
        refresh();
    });
    connect(m_well, &ColorWell::colorPicked, this, [this](DesignColor color) {
        m_model.pick(color);
        refresh();
    });
    connect(m_reset, &QToolButton::clicked, this, [this] {
        m_model.reset();
        refresh();
    });
    refresh();
}

void DesignColorRow::frameOnBase(QLineEdit* field)
{
    // The usual field outline is the window colour darkened, which vanishes
    // on a dark section background; a lighter window colour for the field
    // alone brings the outline back without touching anything else.
    const QColor base = field->palette().color(QPalette::Base);
    QPalette own;
    // Base colours below half lightness count as dark; lighter(300) makes the field's window
    // colour three times as bright. In a light palette, the field gets a default-constructed
    // palette, which drops any earlier override.
    if (base.lightness() < 128)
        own.setColor(QPalette::Window, base.lighter(300));
    field->setPalette(own);
}

void DesignColorRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        frameOnBase(m_field);
    QWidget::changeEvent(event);
}

void DesignColorRow::refresh()
{
    // The text is compared first because setText moves the cursor, which would disturb the user
    // while typing. setText does not emit textEdited, so this does not loop back into the model.
    if (m_field->text() != m_model.hex())
        m_field->setText(m_model.hex());
    m_model.followHex();
    m_well->setColor(m_model.pickerColor());
    if (m_indicator)
        m_indicator->setText(m_model.indicator());
    if (m_choice) {
        // Signals stay blocked while the index follows the model, so listeners on index changes do
        // not mistake this update for a user choice.
        const QSignalBlocker quiet(m_choice);
        m_choice->setCurrentIndex(int(m_model.choice()));
    }
    // The reset button's enabled state is recomputed on every refresh.
    m_reset->setEnabled(m_model.resetEnabled());
}
