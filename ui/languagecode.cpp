/*
 * Maps a locale's language to the interface language code: Chinese and Spanish have their own
 * codes, and every other language gets English.
 */
#include "ui/languagecode.h"

#include "common/appglobals.h"

#include <QLocale>

int languageCodeForLocale(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::Chinese:
        return AppGlobals::LanguageChinese;
    case QLocale::Spanish:
        return AppGlobals::LanguageSpanish;
    default:
        return AppGlobals::LanguageEnglish;
    }
}
