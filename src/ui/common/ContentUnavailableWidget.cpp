/*
 * Builds a centred column of three labels (symbol, bold enlarged title, selectable description)
 * between two equal stretches that share the spare height. The symbol's pixmap and the
 * description's colour come from applyPalette. The constructor runs it once, and changeEvent runs
 * it again whenever the palette or style changes. addAccessory later slots extra widgets in just
 * above the closing stretch.
 */
#include "ui/common/ContentUnavailableWidget.h"

#include "ui/common/SymbolIcon.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

ContentUnavailableWidget::ContentUnavailableWidget(const QString& title, const QString& symbol,
                                                   const QString& description, QWidget* parent)
    : QWidget(parent), m_symbolName(symbol)
{
    setObjectName(QStringLiteral("contentUnavailable"));
    m_symbol = new QLabel(this);
    m_symbol->setObjectName(QStringLiteral("symbol"));
    m_symbol->setAlignment(Qt::AlignCenter);

    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    // Scaled from the inherited size, so a 10-point font gives a 14.5-point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    titleFont.setBold(true);
    m_title->setFont(titleFont);

    m_description = new QLabel(description, this);
    m_description->setObjectName(QStringLiteral("description"));
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(m_symbol);
    layout->addSpacing(14);
    layout->addWidget(m_title);
    layout->addSpacing(6);
    layout->addWidget(m_description);
    layout->addStretch(1);

    applyPalette();
}

void ContentUnavailableWidget::addAccessory(QWidget* widget)
{
    // Relies on the QVBoxLayout made in the constructor being the widget's layout. With nothing
    // added yet it holds seven items, so the spacing goes in at index 6 and the widget at index 7,
    // each time just before the closing stretch.
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Before the closing stretch, so the whole group stays centred.
    column->insertSpacing(column->count() - 1, 10);
    column->insertWidget(column->count() - 1, widget);
}

QString ContentUnavailableWidget::title() const { return m_title->text(); }

QString ContentUnavailableWidget::description() const { return m_description->text(); }

void ContentUnavailableWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyPalette();
}

void ContentUnavailableWidget::applyPalette()
{
    // Symbol and description in the secondary colour, the title in the text colour.
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    // Renders the pixmap anew at symbolSize, so a palette switch gives a freshly tinted symbol.
    SymbolIcon::apply(m_symbol, m_symbolName, symbolSize, secondary);
    QPalette descriptionPalette = m_description->palette();
    descriptionPalette.setColor(QPalette::WindowText, secondary);
    m_description->setPalette(descriptionPalette);
}
