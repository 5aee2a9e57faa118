#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class QTimer;

// Three thin coloured sine waves travelling across a band, driven by the
// clock alone; laid over the preview while the assistant works. Clicks,
// scrolling and selection pass through to what lies below.
class StreamingAnimationView : public QWidget {
    Q_OBJECT
public:
    static constexpr int bandHeight = 160;
    // The band is this share of the nearest column's width.
    static constexpr double columnShare = 0.7;

    explicit StreamingAnimationView(QWidget* parent = nullptr);

    // The band's width for a column of `columnWidth`.
    static int bandWidth(int columnWidth);

    // Fade and scale applied while the overlay comes and goes.
    void setPresentation(double opacity, double scale);
    double presentationOpacity() const { return m_opacity; }

    QWidget* animation() const { return m_animation; }

private:
    QWidget* m_animation;
    double m_opacity = 1.0;
    double m_scale = 1.0;
    friend class ThinkingWaveAnimation;
};

// The drawing itself, redrawn at most 60 times a second while shown.
class ThinkingWaveAnimation : public QWidget {
    Q_OBJECT
public:
    ThinkingWaveAnimation(const QList<QColor>& waveColors, StreamingAnimationView* owner);

    const QList<QColor>& waveColors() const { return m_waveColors; }
    bool isRunning() const;
    // Paints one frame at time t into `painter` over a view of `size`.
    void paintFrame(QPainter& painter, const QSizeF& size, double t) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QList<QColor> m_waveColors;
    StreamingAnimationView* m_owner;
    QTimer* m_timer;
};
