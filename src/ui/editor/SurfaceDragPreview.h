#pragma once

#include <QPixmap>
#include <QString>

class QWidget;

// The image under the pointer while a component is dragged (an outline row
// or a palette row): its symbol and a title on a rounded plate, in the
// colours and font of the widget it leaves.
QPixmap surfaceDragPreview(const QString& title, const QString& symbolName, const QWidget& source);
