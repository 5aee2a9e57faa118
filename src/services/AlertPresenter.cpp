#include "services/AlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace {

AlertPresenter::Handler& scriptedHandler()
{
    static AlertPresenter::Handler handler;
    return handler;
}

QMessageBox::Icon iconFor(AlertPresenter::Style style)
{
    switch (style) {
    case AlertPresenter::Style::Warning: return QMessageBox::Warning;
    case AlertPresenter::Style::Critical: return QMessageBox::Critical;
    case AlertPresenter::Style::Informational: break;
    }
    return QMessageBox::Information;
}

}  // namespace

QMessageBox* AlertPresenter::makeMessageBox(const Alert& alert)
{
    auto* box = new QMessageBox(alert.parent ? alert.parent : QApplication::activeWindow());
    box->setIcon(iconFor(alert.style));
    box->setWindowTitle(alert.title);
    box->setText(alert.title);
    // Alert texts may carry outside content: never let it render as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(alert.text);
    const QStringList buttons = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QPushButton* button = box->addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        button->setProperty("alertIndex", static_cast<int>(i));
        if (i == 0)
            box->setDefaultButton(button);
    }
    return box;
}

int AlertPresenter::present(const Alert& alert)
{
    if (scriptedHandler())
        return scriptedHandler()(alert);
    // A message box needs the widget application; without one there is no one to ask.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    std::unique_ptr<QMessageBox> box(makeMessageBox(alert));
    box->exec();
    // The box lays buttons out by role; the index we gave each one counts.
    if (QAbstractButton* clicked = box->clickedButton())
        return clicked->property("alertIndex").toInt();
    return 0;
}

void AlertPresenter::setHandlerForTesting(Handler handler)
{
    scriptedHandler() = std::move(handler);
}
