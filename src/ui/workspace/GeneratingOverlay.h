#pragma once

#include <QPointer>
#include <QWidget>

class QPropertyAnimation;
class StreamingAnimationView;

// What lies over the preview while the assistant builds: the thinking wave,
// centred, with no background of its own and taking no mouse events, so the
// page underneath stays clickable, scrollable and selectable. It covers its
// parent; the wave is as wide as seven tenths of `column`.
class GeneratingOverlay : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double presentation READ presentation WRITE setPresentation)
public:
    static constexpr int transitionMs = 200;
    static constexpr double hiddenScale = 0.96;

    GeneratingOverlay(QWidget* column, QWidget* parent);

    static QString accessibleLabel();

    // Fades and scales in (true) or out (false); hidden once faded out.
    void present(bool busy);
    bool isPresented() const { return m_presented; }

    double presentation() const { return m_presentation; }
    void setPresentation(double value);

    StreamingAnimationView* animationView() const { return m_animation; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QPointer<QWidget> m_column;
    StreamingAnimationView* m_animation;
    QPropertyAnimation* m_transition;
    double m_presentation = 0.0;
    bool m_presented = false;
};
