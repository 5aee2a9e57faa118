/*
 * Paints the launch ripple from a time sample. The first show stamps a start time from the
 * animation clock and starts a repaint timer. Each paint turns the elapsed seconds into ring and
 * logo scale and opacity through sample, and the timer stops once ringSeconds have passed. The
 * logo is rendered from SVG into a pixmap cached for one device pixel ratio, so each frame only
 * draws that pixmap transformed.
 */
#include "ui/launch/QuorvexLaunchRippleView.h"

#include "common/Platform.h"
#include "ui/animation/AnimationClock.h"
#include "ui/animation/EaseOut.h"
#include "ui/brand/BrandColor.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>

namespace {

const int frameIntervalMs = 16;

}  // namespace

QuorvexLaunchRippleView::QuorvexLaunchRippleView(const LaunchAnimationMetrics& metrics, QWidget* parent)
    : QWidget(parent), m_metrics(metrics), m_frames(new QTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    m_frames->setInterval(frameIntervalMs);
    connect(m_frames, &QTimer::timeout, this, [this] {
        update();
        // Nothing changes once the ring has faded (the logo is gone before it).
        if (secondsSinceAppeared() >= ringSeconds)
            m_frames->stop();
    });
}

void QuorvexLaunchRippleView::setMetrics(const LaunchAnimationMetrics& metrics)
{
    if (metrics == m_metrics)
        return;
    m_metrics = metrics;
    update();
}

QuorvexLaunchRippleView::Sample QuorvexLaunchRippleView::sample(double seconds)
{
    Sample s;
    const double ring = easedShare(seconds, 0, ringSeconds);
    // With an eased share of 0 the ring has scale 0.1 and opacity 0.85; with a share of 1 it has
    // scale 3.6 and opacity 0.
    s.ringScale = 0.1 + (3.6 - 0.1) * ring;
    s.ringOpacity = 0.85 * (1 - ring);
    const double grow = easedShare(seconds, 0, logoInSeconds);
    s.logoScale = 0.001 + (1 - 0.001) * grow;
    // The fade begins at 0.5 s, while the 0.55 s grow is still running. The scale keeps following
    // grow through the fade; only the opacity changes formula.
    if (seconds < logoFadeStartSeconds) {
        s.logoOpacity = grow;
    } else {
        // The fade starts from wherever the fade-in had got to.
        const double from = easedShare(logoFadeStartSeconds, 0, logoInSeconds);
        s.logoOpacity = from * (1 - easedShare(seconds, logoFadeStartSeconds, logoFadeSeconds));
    }
    return s;
}

double QuorvexLaunchRippleView::secondsSinceAppeared() const
{
    // Before the first show there is no start time, so any paint samples the 0 s frame.
    if (m_appearedAtMs < 0)
        return 0;
    return double(AnimationClock::current().elapsedMs() - m_appearedAtMs) / 1000.0;
}

void QuorvexLaunchRippleView::showEvent(QShowEvent* event)
{
    // Only the first show stamps the time and starts the timer; a later show continues the same
    // timeline instead of replaying it.
    if (m_appearedAtMs < 0) {
        m_appearedAtMs = AnimationClock::current().elapsedMs();
        m_frames->start();
    }
    QWidget::showEvent(event);
}

const QPixmap& QuorvexLaunchRippleView::logo(qreal devicePixelRatio)
{
    // The cached pixmap is reused only while the ratio matches, so moving to a screen with another
    // ratio renders it again.
    if (m_logoLoaded && qFuzzyCompare(m_logo.devicePixelRatio(), devicePixelRatio))
        return m_logo;
    m_logoLoaded = true;
    m_logo = QPixmap();
    QSvgRenderer renderer(Platform::resourcePath(QStringLiteral("images/LogoAlone.svg")));
    if (!renderer.isValid())
        return m_logo;
    // Fitted into the square keeping its aspect ratio, drawn once and then
    // only scaled and faded per frame.
    QSizeF fitted = renderer.defaultSize();
    // An SVG that reports no usable default size is fitted as a square.
    if (fitted.isEmpty())
        fitted = QSizeF(logoSide, logoSide);
    // For example, a 400×100 default size becomes 200×50 inside the logoSide square.
    fitted.scale(logoSide, logoSide, Qt::KeepAspectRatio);
    // The backing pixels are the fitted size times the ratio, so 200×50 at ratio 2 becomes
    // 400×100. The ratio set below makes the pixmap report 200×50 again as its device-independent
    // size.
    m_logo = QPixmap((fitted * devicePixelRatio).toSize());
    // A new QPixmap's contents are undefined, so it is cleared to transparent before drawing.
    m_logo.fill(Qt::transparent);
    QPainter painter(&m_logo);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    m_logo.setDevicePixelRatio(devicePixelRatio);
    return m_logo;
}

void QuorvexLaunchRippleView::paintEvent(QPaintEvent*)
{
    const Sample s = sample(secondsSinceAppeared());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();

    if (s.ringOpacity > 0) {
        // save and restore keep the ring's translate, scale and opacity out of the logo drawing
        // below.
        painter.save();
        painter.translate(centre);
        // The painter's scale also scales the pen, so the stroke thickens as the ring grows: 3
        // pixels become 10.8 at scale 3.6.
        painter.scale(s.ringScale, s.ringScale);
        QColor color = brandColor();
        // The ring is drawn at brand colour with 0.65 alpha, further multiplied by the sample's
        // ring opacity.
        color.setAlphaF(float(ringColorOpacity));
        QPen pen(color, m_metrics.strokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.setOpacity(s.ringOpacity);
        const double radius = m_metrics.ringDiameter / 2;
        // After the translate the circle is centred at the origin, which is the widget's centre
        // for any widget size.
        painter.drawEllipse(QPointF(0, 0), radius, radius);
        painter.restore();
    }

    if (s.logoOpacity > 0) {
        const QPixmap& image = logo(devicePixelRatioF());
        if (!image.isNull()) {
            const QSizeF size = image.deviceIndependentSize();
            // There is no save here because this is the last drawing and the painter ends with the
            // function.
            painter.translate(centre);
            painter.scale(s.logoScale, s.logoScale);
            painter.setOpacity(s.logoOpacity);
            // The target is the device-independent size centred on the origin; the source
            // rectangle covers every device pixel of the pixmap.
            painter.drawPixmap(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), image,
                               QRectF(QPointF(0, 0), image.size()));
        }
    }
}
