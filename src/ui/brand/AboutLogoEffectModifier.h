#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

class QTimer;

// Shows a logo image that, every time it is shown, fades and grows in with a
// soft glow in the brand colour. A widget carries only one graphics effect,
// so opacity, scale and the blurred glow are painted here. The glow reaches
// past the image, which a widget cannot paint beyond its own rectangle: the
// wrapper is larger than the image by `glowMargin` on every side.
class AboutLogoEffectModifier : public QWidget {
    Q_OBJECT
public:
    // `image` is drawn at its device-independent size.
    explicit AboutLogoEffectModifier(const QPixmap& image, QWidget* parent = nullptr);

    const QPixmap& image() const { return m_image; }

    // How the wrapped image is drawn at a moment of the effect.
    struct Appearance {
        double opacity = 0;
        double scale = 0;      // about the centre, both axes
        QColor glowColor;      // the brand colour with the glow's opacity
        double glowRadius = 0; // logical pixels
        QPointF glowOffset;
    };
    // The appearance `seconds` after the widget was shown; before that, and
    // in the invisible state, `seconds` is 0.
    static Appearance appearance(double seconds);
    Appearance currentAppearance() const;

    static constexpr double durationSeconds = 0.45;
    static constexpr double hiddenScale = 0.94;
    static constexpr double glowOpacity = 0.16;
    static constexpr double glowRadius = 6;
    static constexpr int glowMargin = 10;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double secondsSinceShown() const;

    QPixmap m_image;
    qint64 m_shownAtMs = -1;
    QTimer* m_frames;
};
