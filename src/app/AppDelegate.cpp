#include "app/AppDelegate.h"

#include "services/CrashReporter.h"

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

void AppDelegate::applicationDidFinishLaunching()
{
    startUp();
}

void AppDelegate::startUp()
{
    // Automatic window tabbing is turned off here and when the delegate is
    // made on other platforms; Qt never merges windows into tabs, so neither
    // step has anything to do.
    CrashReporter::install();
    startLaunchSequence();
}
