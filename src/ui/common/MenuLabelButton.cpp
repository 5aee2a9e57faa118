/*
 * A tool button whose visible label is a row of child labels laid out inside it, while the button
 * itself draws only its raised panel. The row's size hint becomes the button's, and the labels let
 * presses through so the button opens the menu. applyPalette retints the symbols and text once at
 * construction and again on every palette or enabled change.
 */
#include "ui/common/MenuLabelButton.h"

#include "ui/common/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace {
const QString chevronSymbol = QStringLiteral("chevron.up.chevron.down");
constexpr int horizontalPadding = 4;
constexpr int verticalPadding = 2;
}  // namespace

MenuLabelButton::MenuLabelButton(const Look& look, QWidget* parent) : QToolButton(parent), m_look(look)
{
    setAutoRaise(true);
    // InstantPopup opens the menu on press rather than after a hold or from a separate arrow.
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    m_row->setSpacing(look.spacing);
    if (!look.leadingSymbol.isEmpty()) {
        m_leading = new QLabel;
        m_leading->setObjectName(QStringLiteral("leadingSymbol"));
        m_row->addWidget(m_leading);
    }
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("labelText"));
    QFont font = m_text->font();
    if (look.semibold)
        font.setWeight(QFont::DemiBold);
    // A font set in pixels reports a point size of -1, so the delta is applied only to point-sized
    // fonts; a delta of -1 on 13 points gives 12.
    if (look.textPointDelta != 0 && font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + look.textPointDelta);
    m_text->setFont(font);
    m_row->addWidget(m_text);
    m_chevron = new QLabel;
    m_chevron->setObjectName(QStringLiteral("chevron"));
    m_row->addWidget(m_chevron);
    // Presses go to the button, which opens the menu.
    for (QLabel* label : {m_leading, m_text, m_chevron})
        if (label)
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyPalette();
}

QString MenuLabelButton::labelText() const { return m_text->text(); }

void MenuLabelButton::setLabelText(const QString& text)
{
    m_text->setText(text);
    // The button's own text stays empty, so the shown text is given to assistive tools here.
    setAccessibleName(text);
    // sizeHint follows the row, so the layout holding the button must ask again.
    updateGeometry();
}

QSize MenuLabelButton::sizeHint() const { return m_row->sizeHint(); }

void MenuLabelButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        applyPalette();
}

void MenuLabelButton::paintEvent(QPaintEvent*)
{
    // The label is drawn by the children; the style's menu arrow would be a
    // second one. (A style sheet would hide it too, but would also keep the
    // button's colours from following a change of the desktop's palette.)
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void MenuLabelButton::applyPalette()
{
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QColor text = palette().color(group, QPalette::WindowText);
    // When disabled, the chevron takes the same disabled text colour as the label, so the whole
    // row fades alike.
    const QColor secondary = isEnabled() ? palette().color(QPalette::PlaceholderText) : text;
    if (m_leading)
        SymbolIcon::apply(m_leading, m_look.leadingSymbol, m_look.leadingSymbolSize, text);
    SymbolIcon::apply(m_chevron, chevronSymbol, m_look.chevronSize, secondary);
    QPalette labelPalette = m_text->palette();
    labelPalette.setColor(QPalette::WindowText, text);
    m_text->setPalette(labelPalette);
}
