/*
 * Builds a flat button out of three labels that ignore the mouse: a symbol beside a column with
 * the title over the subtitle, so every press and hover reaches the row itself. Both size hints
 * come from that layout. Painting adds only a highlight wash, and only while the row is hovered
 * and enabled. applyColours renders the symbol pixmap again and recolours the title whenever the
 * tint, the secondary style, the palette or the enabled state changes.
 */
#include "ui/tabs/SettingsOptionRow.h"

#include "ui/common/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

SettingsOptionRow::SettingsOptionRow(const QString& symbol, const QString& title, const QString& subtitle,
                                     QWidget* parent)
    : QAbstractButton(parent), m_symbolName(symbol)
{
    setCursor(Qt::PointingHandCursor);
    // The button's own text mirrors the title, so code that works through QAbstractButton sees it;
    // the label below is the copy that shows on screen.
    setText(title);
    m_symbol = new QLabel(this);
    m_symbol->setObjectName(QStringLiteral("symbol"));
    m_symbol->setFixedSize(symbolSize, symbolSize);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("title"));
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setWordWrap(true);
    QFont caption = m_subtitle->font();
    // The factor 0.85 gives caption size: a 13 pt font becomes 11.05 pt.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_subtitle->setFont(caption);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    // The labels let mouse events through, so clicks, hover and the pointing cursor belong to the
    // button and not to a label.
    for (QLabel* label : {m_symbol, m_title, m_subtitle})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(10);
    row->setContentsMargins(6, 5, 6, 5);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // Stretch 1 gives the text column all the width left after the fixed 20-pixel symbol and the
    // 10-pixel gap.
    row->addLayout(texts, 1);
    applyColours();
}

void SettingsOptionRow::setTint(QPalette::ColorRole role)
{
    m_tint = role;
    applyColours();
}

void SettingsOptionRow::setSecondary(bool secondary)
{
    m_secondary = secondary;
    applyColours();
}

QString SettingsOptionRow::title() const { return m_title->text(); }

QString SettingsOptionRow::subtitle() const { return m_subtitle->text(); }

// Both hints are the layout's, so the row asks for exactly what its labels, spacing and margins
// need.
QSize SettingsOptionRow::sizeHint() const { return layout()->sizeHint(); }

QSize SettingsOptionRow::minimumSizeHint() const { return layout()->minimumSize(); }

void SettingsOptionRow::paintEvent(QPaintEvent*)
{
    // Flat: only a light wash under the pointer.
    if (!m_hovered || !isEnabled())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = palette().color(QPalette::Highlight);
    wash.setAlphaF(0.10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    // The rect is inset by half a pixel and drawn with a 5-pixel corner radius, so the antialiased
    // edge stays inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}

void SettingsOptionRow::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The base class handles the event first; palette and enabled changes both alter the colours
    // applyColours chooses.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        applyColours();
}

void SettingsOptionRow::enterEvent(QEnterEvent* event)
{
    // The hover flag drives paintEvent; update() schedules the repaint that adds the wash, and
    // leaveEvent does the same to remove it.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsOptionRow::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SettingsOptionRow::applyColours()
{
    // This is read from the Active group, so a disabled secondary row keeps the same title colour
    // as an enabled one.
    const QColor secondary = palette().color(QPalette::Active, QPalette::PlaceholderText);
    // A row that is only disabled for a while (an export running) greys out;
    // a row in the secondary style keeps its colours.
    const QColor symbolColour = !isEnabled() && !m_secondary ? palette().color(QPalette::Disabled, QPalette::WindowText)
                                                             : palette().color(QPalette::Active, m_tint);
    // Our own drawing, never the theme's, so the tint is what shows.
    m_symbol->setProperty(SymbolIcon::propertyName, m_symbolName);
    // Rendering at the label's device pixel ratio keeps the symbol sharp on high-density screens.
    m_symbol->setPixmap(SymbolIcon::pixmap(m_symbolName, symbolSize, symbolColour, m_symbol->devicePixelRatioF()));
    // Only the title is recoloured for the secondary style; the subtitle keeps its placeholder
    // role.
    QPalette titlePalette = palette();
    if (m_secondary)
        titlePalette.setColor(QPalette::WindowText, secondary);
    m_title->setPalette(titlePalette);
}
