// Time one frame of the thinking wave at 800 × 160 into an image: the goal is
// well under 2 ms, so 60 frames a second leave the main thread free.
#include "BenchOptions.h"
#include "ui/workspace/ThinkingWave.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char** argv)
{
    if (const auto end = BenchOptions::handle(argc, argv,
            "usage: bench_thinking_wave\n"
            "\n"
            "Times one frame of the preview's thinking wave at 800 x 160 into an image,\n"
            "averaged over 600 frames. Goal: well under 2 ms a frame.\n"))
        return *end;
    // Set before the application is built, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QList<QColor> colors = ThinkingWave::defaultColors();
    QImage image(800, 160, QImage::Format_ARGB32_Premultiplied);
    const int frames = 600;
    // Time starts at the wave's reference point and advances 1/60 s a frame, as a 60 Hz animation
    // would.
    double t = ThinkingWave::referenceSeconds();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(ThinkingWave::overallOpacity);
        // Margins of 6% and 12%: the wave's box is 704 × 121.6 at offset 48, 19.2, which leaves 48
        // and 19.2 on the far sides too.
        painter.translate(0.06 * 800, 0.12 * 160);
        ThinkingWave::draw(painter, QSizeF(800 * 0.88, 160 * 0.76), t, colors);
        t += 1.0 / 60;
    }
    // The total over all 600 frames, clearing and painter setup included, divided per frame.
    const double ms = double(timer.nsecsElapsed()) / 1e6 / frames;
    std::printf("thinking wave 800x160: %.3f ms per frame (goal < 2 ms)\n", ms);
    return 0;
}
