#include "app/AppDelegate.h"

#include "services/CrashReporter.h"

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

void AppDelegate::applicationDidFinishLaunching()
{
    startUp();
}

void AppDelegate::startUp()
{
    CrashReporter::install();
}
