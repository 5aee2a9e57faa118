#include "ui/workspace/SheetContent.h"

#include "ui/sidebar/ProjectSidebar.h"
#include "ui/tabs/TabStyle.h"

#include <QLabel>
#include <QPushButton>

namespace SheetContent {

QLabel* headline(const QString& text, const QString& objectName)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    TabStyle::apply(label, TabStyle::Kind::headline);
    return label;
}

QLabel* note(const QString& text, const QString& objectName)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    TabStyle::apply(label, TabStyle::Kind::caption);
    TabStyle::makeSecondary(label);
    return label;
}

QLabel* warning(const QString& text, const QString& objectName)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    TabStyle::apply(label, TabStyle::Kind::caption);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, ProjectSidebar::destructiveColor());
    label->setPalette(red);
    return label;
}

QPushButton* button(const QString& title, const QString& objectName)
{
    auto* pushButton = new QPushButton(title);
    pushButton->setObjectName(objectName);
    pushButton->setAutoDefault(false);
    pushButton->setDefault(false);
    return pushButton;
}

void makeDestructive(QPushButton* button)
{
    QPalette red = button->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        red.setColor(group, QPalette::ButtonText, ProjectSidebar::destructiveColor());
    button->setPalette(red);
}

}  // namespace SheetContent
