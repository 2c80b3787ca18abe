#include "ui/languagecode.h"

#include <QLocale>

int languageCodeForLocale(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::Chinese:
        return 2;
    case QLocale::Spanish:
        return 3;
    default:
        return 1;
    }
}
