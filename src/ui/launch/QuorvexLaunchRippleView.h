#pragma once

#include "ui/launch/LaunchAnimationMetrics.h"

#include <QPixmap>
#include <QWidget>

class QTimer;

// The animated content of the launch panel: a ring in the brand colour that
// expands and fades, and the logo that grows in and fades out, both centred.
// A widget cannot paint beyond its rectangle and the expanded ring and the
// 200-pixel logo reach past the ring's frame, so the view fills the overlay
// and centres that frame (`ringDiameter` square) itself.
class QuorvexLaunchRippleView : public QWidget {
    Q_OBJECT
public:
    explicit QuorvexLaunchRippleView(const LaunchAnimationMetrics& metrics, QWidget* parent = nullptr);

    const LaunchAnimationMetrics& metrics() const { return m_metrics; }
    void setMetrics(const LaunchAnimationMetrics& metrics);

    // What is drawn `seconds` after the view appeared.
    struct Sample {
        double ringScale = 0.1;
        double ringOpacity = 0.85;
        double logoScale = 0.001;
        double logoOpacity = 0;
    };
    static Sample sample(double seconds);
    // Seconds since the view appeared; 0 until then.
    double secondsSinceAppeared() const;

    static constexpr double logoSide = 200;
    static constexpr double ringSeconds = 1.1;
    static constexpr double logoInSeconds = 0.55;
    static constexpr double logoFadeStartSeconds = 0.5;
    static constexpr double logoFadeSeconds = 0.55;
    static constexpr double ringColorOpacity = 0.65;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const QPixmap& logo(qreal devicePixelRatio);

    LaunchAnimationMetrics m_metrics;
    qint64 m_appearedAtMs = -1;
    QTimer* m_frames;
    QPixmap m_logo;
    bool m_logoLoaded = false;
};
