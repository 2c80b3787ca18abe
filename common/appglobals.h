#pragma once

#include <QString>

// Process-wide constants and the few values every subsystem reads.
namespace AppGlobals {

QString productName();      // "Quillomat": settings organisation, single-instance key
QString versionText();      // "V1.0.0"
QString windowTitle();      // product name + full-width parentheses around the version
QString imagePrefix();      // ":/Images/"
QString usbSettingsGroup(); // settings application of the device claim record

// 0 unset, 1 English, 2 Chinese, 3 Spanish; chosen once at start-up.
int currentLanguage();
void setCurrentLanguage(int code);

} // namespace AppGlobals
