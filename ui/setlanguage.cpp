#include "ui/setlanguage.h"

SetLanguage *SetLanguage::instance()
{
    static SetLanguage *the = new SetLanguage;
    return the;
}

void SetLanguage::changeLanguage(int) {}
