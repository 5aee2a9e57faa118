#pragma once

#include <QSizeF>
#include <QWidget>

#include <functional>

class QuorvexLaunchRippleView;

// The launch panel's content: transparent, taking no input, with the ripple
// in the middle. 1.3 s after it first appears it runs `onComplete` once.
class QuorvexLaunchAnimationOverlay : public QWidget {
    Q_OBJECT
public:
    QuorvexLaunchAnimationOverlay(const QSizeF& screenSize, std::function<void()> onComplete,
                                  QWidget* parent = nullptr);

    QSizeF screenSize() const { return m_screenSize; }
    QuorvexLaunchRippleView* rippleView() const { return m_ripple; }

    static constexpr int lifetimeMs = 1300;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSizeF m_screenSize;
    std::function<void()> m_onComplete;
    QuorvexLaunchRippleView* m_ripple;
    bool m_appeared = false;
};
