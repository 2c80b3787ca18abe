#pragma once

#include <QString>

// Process-wide constants and the few values every subsystem reads.
namespace AppGlobals {

QString productName();      // "Quillomat": settings organisation, single-instance key
QString versionText();      // "V1.0.0"
QString windowTitle();      // product name + full-width parentheses around the version
QString imagePrefix();      // ":/Images/"
QString usbSettingsGroup(); // settings application of the device claim record

// Interface language codes. The numbers travel between parts of the program only.
enum LanguageCode : int
{
    LanguageUnset = 0,
    LanguageEnglish = 1,
    LanguageChinese = 2,
    LanguageSpanish = 3,
};

// One of LanguageCode; chosen once at start-up.
int currentLanguage();
void setCurrentLanguage(int code);

} // namespace AppGlobals
