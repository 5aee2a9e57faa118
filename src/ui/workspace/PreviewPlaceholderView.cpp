/*
 * Shows what the Preview tab holds while no server serves, using a stacked layout with two pages.
 * `refresh` shows the "No project selected" page when there is no active project; otherwise it
 * shows a centred symbol and message. The message is taken from the status line through
 * `PreviewTab::serverStartingMessage`. `applyPalette` derives the symbol and message colours from
 * the palette, and it runs again on each palette change.
 */
#include "ui/workspace/PreviewPlaceholderView.h"

#include "state/AppState.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/SymbolIcon.h"
#include "ui/workspace/PreviewTab.h"

#include <QEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
const QString symbolName = QStringLiteral("play.rectangle");
constexpr int largeSymbolSize = 34;
}  // namespace

PreviewPlaceholderView::PreviewPlaceholderView(AppState& state, QWidget* parent) : QWidget(parent), m_state(&state)
{
    setObjectName(QStringLiteral("previewPlaceholder"));
    m_noProject = new ContentUnavailableWidget(QStringLiteral("No project selected"), symbolName,
                                               QStringLiteral("Select or create a project to begin."));

    m_starting = new QWidget;
    m_starting->setObjectName(QStringLiteral("serverStartingMessage"));
    m_symbol = new QLabel;
    m_symbol->setObjectName(QStringLiteral("symbol"));
    m_symbol->setAlignment(Qt::AlignCenter);
    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // The message can be selected with the mouse, so a status line can be copied.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* column = new QVBoxLayout(m_starting);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    // The stretches above and below keep the symbol and message centred vertically.
    column->addStretch(1);
    column->addWidget(m_symbol);
    column->addWidget(m_message);
    column->addStretch(1);

    m_stack = new QStackedLayout(this);
    m_stack->addWidget(m_noProject);
    m_stack->addWidget(m_starting);

    connect(&state, &AppState::activeProjectChanged, this, &PreviewPlaceholderView::refresh);
    connect(&state, &AppState::statusLineChanged, this, &PreviewPlaceholderView::refresh);
    applyPalette();
    refresh();
}

bool PreviewPlaceholderView::showsNoProject() const { return m_stack->currentWidget() == m_noProject; }

QString PreviewPlaceholderView::message() const { return m_message->text(); }

void PreviewPlaceholderView::refresh()
{
    // The message is set even while the no-project page shows, so it is already current when a
    // project opens.
    m_stack->setCurrentWidget(m_state->activeProject() ? m_starting : m_noProject);
    m_message->setText(PreviewTab::serverStartingMessage(m_state->statusLine()));
}

void PreviewPlaceholderView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The colours are set explicitly from the palette, so a theme change needs them recomputed
    // here.
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
}

void PreviewPlaceholderView::applyPalette()
{
    // The symbol in a fainter colour than the text below it.
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    QColor tertiary = secondary;
    // The symbol uses the placeholder colour at 55% of full opacity, fainter than the message.
    tertiary.setAlphaF(0.55f);
    SymbolIcon::apply(m_symbol, symbolName, largeSymbolSize, tertiary);
    // The label's own palette is copied and only its text colour changed, so its other roles stay
    // as they were.
    QPalette messagePalette = m_message->palette();
    messagePalette.setColor(QPalette::WindowText, secondary);
    m_message->setPalette(messagePalette);
}
