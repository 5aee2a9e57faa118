/*
 * Paints a logo that fades in, grows from 94% to full size and gains a brand-coloured glow each
 * time it is shown. showEvent records the start time from AnimationClock and starts a 16 ms timer
 * that repaints until the duration has passed. paintEvent turns the elapsed time into an
 * Appearance through the static appearance(), so the effect depends only on the clock. The glow is
 * rebuilt on every frame: the image is padded, its alpha is blurred with a separable Gaussian, and
 * the result is tinted.
 */
#include "ui/brand/AboutLogoEffectModifier.h"

#include "ui/animation/AnimationClock.h"
#include "ui/animation/EaseOut.h"
#include "ui/brand/BrandColor.h"

#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// About 60 repaints a second.
const int frameIntervalMs = 16;

// One pass of a separable blur, along rows or along columns.
std::vector<float> convolve(const std::vector<float>& plane, int w, int h, const std::vector<float>& kernel,
                            bool alongRows)
{
    const int reach = int(kernel.size() / 2);
    std::vector<float> out(plane.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int i = -reach; i <= reach; ++i) {
                const int sx = alongRows ? x + i : x;
                const int sy = alongRows ? y : y + i;
                if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                    sum += kernel[std::size_t(i + reach)] * plane[std::size_t(sy) * w + sx];
            }
            out[std::size_t(y) * w + x] = sum;
        }
    return out;
}

// The alpha of `source` blurred with a Gaussian whose spread matches a shadow
// of the given radius (device pixels), tinted `color`.
QImage blurredTint(const QImage& source, double radius, const QColor& color)
{
    const QImage alpha = source.convertToFormat(QImage::Format_Alpha8);
    const int w = alpha.width();
    const int h = alpha.height();
    std::vector<float> plane(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar* line = alpha.constScanLine(y);
        for (int x = 0; x < w; ++x)
            plane[std::size_t(y) * w + x] = line[x] / 255.0f;
    }
    const double sigma = radius / 2.0;
    const int reach = int(std::ceil(3 * sigma));
    std::vector<float> kernel(std::size_t(2 * reach + 1));
    float total = 0;
    for (int i = -reach; i <= reach; ++i)
        total += kernel[std::size_t(i + reach)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
    for (float& k : kernel)
        k /= total;
    plane = convolve(convolve(plane, w, h, kernel, true), w, h, kernel, false);
    QImage tinted(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float share = plane[std::size_t(y) * w + x];
            // The alpha is blurred coverage times the tint's alpha. For example, coverage 0.5 with
            // alpha 0.16 gives round(20.4) = 20.
            const int a = std::clamp(int(std::lround(share * color.alphaF() * 255)), 0, 255);
            line[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
        }
    }
    // The source's device-pixel ratio is carried over so that drawImage() places the glow at
    // logical size.
    tinted.setDevicePixelRatio(source.devicePixelRatio());
    return tinted;
}

}  // namespace

AboutLogoEffectModifier::AboutLogoEffectModifier(const QPixmap& image, QWidget* parent)
    : QWidget(parent), m_image(image), m_frames(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_frames->setInterval(frameIntervalMs);
    // The timer stops only after a repaint at or past the duration, so the last frame shows the
    // full appearance.
    connect(m_frames, &QTimer::timeout, this, [this] {
        update();
        if (secondsSinceShown() >= durationSeconds)
            m_frames->stop();
    });
}

// At 0 s: opacity 0, scale 0.94, glow alpha 0, radius 0. At 0.45 s and later: opacity 1, scale 1,
// glow alpha 0.16, radius 6. The glow sits one logical pixel lower throughout.
AboutLogoEffectModifier::Appearance AboutLogoEffectModifier::appearance(double seconds)
{
    const double share = easedShare(seconds, 0, durationSeconds);
    Appearance result;
    result.opacity = share;
    result.scale = hiddenScale + (1 - hiddenScale) * share;
    result.glowColor = brandColor();
    result.glowColor.setAlphaF(float(glowOpacity * share));
    result.glowRadius = glowRadius * share;
    result.glowOffset = QPointF(0, 1);
    return result;
}

AboutLogoEffectModifier::Appearance AboutLogoEffectModifier::currentAppearance() const
{
    return appearance(secondsSinceShown());
}

// Before the first show, the elapsed time is 0, which keeps the logo invisible.
double AboutLogoEffectModifier::secondsSinceShown() const
{
    if (m_shownAtMs < 0)
        return 0;
    return double(AnimationClock::current().elapsedMs() - m_shownAtMs) / 1000.0;
}

// Example: a 128×128 logical image gives a 148×148 hint, with 10 pixels of room for the glow on
// each side.
QSize AboutLogoEffectModifier::sizeHint() const
{
    return m_image.deviceIndependentSize().toSize() + QSize(2 * glowMargin, 2 * glowMargin);
}

void AboutLogoEffectModifier::showEvent(QShowEvent* event)
{
    // Back to the invisible start on every show, then animate in.
    m_shownAtMs = AnimationClock::current().elapsedMs();
    m_frames->start();
    QWidget::showEvent(event);
}

// The stored start time is kept, but the next showEvent replaces it, so the effect restarts.
void AboutLogoEffectModifier::hideEvent(QHideEvent* event)
{
    m_frames->stop();
    QWidget::hideEvent(event);
}

void AboutLogoEffectModifier::paintEvent(QPaintEvent*)
{
    const Appearance look = currentAppearance();
    // At opacity 0 nothing is painted, not even the glow.
    if (look.opacity <= 0 || m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF imageSize = m_image.deviceIndependentSize();
    const QPointF centre = QRectF(rect()).center();
    const QRectF imageRect(centre - QPointF(imageSize.width() / 2, imageSize.height() / 2), imageSize);

    // The glow is cast by the faded, scaled image, so it scales with it and
    // its strength follows the image's opacity too; its blur and offset do not scale.
    if (look.glowColor.alphaF() > 0 && look.glowRadius > 0) {
        const qreal dpr = m_image.devicePixelRatio();
        // The padding is in device pixels and covers the blur's reach. At dpr 1, radius 6 needs
        // reach 9 within pad 10. At dpr 2, radius 12 needs reach 18 within pad 20.
        const int pad = int(std::ceil(glowMargin * dpr));
        QImage padded(m_image.size() + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
        padded.fill(Qt::transparent);
        {
            QPainter fill(&padded);
            fill.drawPixmap(pad, pad, m_image);
        }
        padded.setDevicePixelRatio(dpr);
        QColor tint = look.glowColor;
        // At the end of the effect the glow's alpha is 0.16 × 1. Halfway through the fade it is
        // half of its current glow alpha.
        tint.setAlphaF(float(look.glowColor.alphaF() * look.opacity));
        const QImage glow = blurredTint(padded, look.glowRadius * dpr, tint);
        painter.save();
        painter.translate(look.glowOffset);
        painter.translate(centre);
        painter.scale(look.scale, look.scale);
        painter.translate(-centre);
        // Shifting back by pad/dpr logical pixels lines the padded glow up with the image
        // rectangle.
        painter.drawImage(imageRect.topLeft() - QPointF(pad / dpr, pad / dpr), glow);
        painter.restore();
    }

    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    painter.translate(-centre);
    painter.setOpacity(look.opacity);
    // The source rectangle is in the pixmap's device pixels, and the target is the logical image
    // rectangle.
    painter.drawPixmap(imageRect, m_image, QRectF(QPointF(0, 0), m_image.size()));
}
