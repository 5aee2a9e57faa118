/*
 * Switches the main window's content between three faces as the server's php check changes. Both
 * php signals lead to updateFace, which derives the face and rebuilds only when it differs.
 * showFace puts the new widget into a stacked layout and deletes the old one later. The checking
 * face starts the shared state's start-up when it is built while visible, and again whenever the
 * view gets a non-spontaneous show event.
 */
#include "app/ContentView.h"

#include "app/SpotlightContinuation.h"
#include "state/AppState.h"
#include "state/ServerFlow.h"
#include "ui/common/BusyIndicator.h"
#include "ui/php/PHPInstallModel.h"
#include "ui/php/PHPInstallView.h"

#include <QLabel>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

ContentView::ContentView(AppState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("ContentView"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    connect(&state.server(), &ServerFlow::phpCheckedChanged, this, &ContentView::updateFace);
    connect(&state.server(), &ServerFlow::phpChanged, this, &ContentView::updateFace);
    // The first call builds a face whatever m_face holds, because m_hasFace is still false.
    updateFace();
}

QWidget* ContentView::faceWidget() const
{
    return m_stack->currentWidget();
}

void ContentView::openSpotlightPage(const QString& identifier)
{
    SpotlightContinuation::open(m_state, identifier);
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The progress face starts the state's start-up each time it appears; the
    // state finishes its start-up only once.
    if (m_face == ContentFace::checkingPHP && !event->spontaneous())
        m_state.start();
}

void ContentView::updateFace()
{
    const ContentFace face = contentFaceFor(m_state.server().phpChecked(), m_state.server().php().has_value());
    if (m_hasFace && face == m_face)
        return;
    showFace(face);
}

void ContentView::showFace(ContentFace face)
{
    QWidget* widget = nullptr;
    switch (face) {
    case ContentFace::checkingPHP:
        widget = makeCheckingFace();
        break;
    case ContentFace::workspace:
        widget = makeWorkspaceFace();
        break;
    case ContentFace::phpInstall:
        widget = makePHPInstallFace();
        break;
    }
    // Each face is made anew when it is shown, as its own state starts fresh.
    QWidget* previous = m_stack->currentWidget();
    m_stack->addWidget(widget);
    m_stack->setCurrentWidget(widget);
    // deleteLater defers destruction to the event loop, so the old widget stays valid until
    // control returns there.
    if (previous) {
        m_stack->removeWidget(previous);
        previous->deleteLater();
    }
    m_face = face;
    m_hasFace = true;
    emit faceChanged(face);
    // A checking face built while hidden leaves the start to showEvent.
    if (face == ContentFace::checkingPHP && isVisible())
        m_state.start();
}

QWidget* ContentView::makeCheckingFace()
{
    auto* face = new QWidget;
    face->setObjectName(QStringLiteral("CheckingForPHP"));
    auto* layout = new QVBoxLayout(face);
    layout->addStretch(1);
    auto* spinner = new QLabel;
    spinner->setObjectName(QStringLiteral("CheckingSpinner"));
    auto* busy = new BusyIndicator(32, spinner);
    busy->setColor(face->palette().color(QPalette::WindowText));
    // The spinner is a label showing the indicator's current frame, redrawn at the screen's pixel
    // ratio on each frameChanged; the first paint fills it before any tick.
    const auto paint = [spinner, busy] { spinner->setPixmap(busy->frame(spinner->devicePixelRatioF())); };
    connect(busy, &BusyIndicator::frameChanged, spinner, paint);
    paint();
    busy->start();
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* label = new QLabel(QStringLiteral("Checking for PHP…"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return face;
}

QWidget* ContentView::makePHPInstallFace()
{
    auto* view = new PHPInstallView;
    // The view looks for php where the state does.
    view->model()->setExecutableDirectory(m_state.executableDirectory());
    view->setOnInstalled([this](const PHPInstallation& installation) { m_state.phpDidBecomeAvailable(installation); });
    return view;
}
