#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>

class QTimer;

// A small spinning indicator, handed out frame by frame so it can sit inside
// a button's label (as its icon) next to the text.
class BusyIndicator : public QObject {
    Q_OBJECT
public:
    explicit BusyIndicator(int size, QObject* parent = nullptr);

    void start();
    void stop();
    bool isSpinning() const;

    void setColor(const QColor& color) { m_color = color; }
    int size() const { return m_size; }
    // The current frame at the given device pixel ratio.
    QPixmap frame(qreal devicePixelRatio = 1.0) const;

    static const int spokes = 8;
    static const int frameIntervalMs = 100;

signals:
    void frameChanged();

private:
    int m_size;
    int m_step = 0;
    QColor m_color = Qt::gray;
    QTimer* m_timer;
};
