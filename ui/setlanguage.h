#pragma once

#include <QObject>

// Placeholder: the language switcher is being built in its own change.
class SetLanguage : public QObject
{
    Q_OBJECT
public:
    static SetLanguage *instance();
    void changeLanguage(int code);
signals:
    void LanguageChaned();
};
