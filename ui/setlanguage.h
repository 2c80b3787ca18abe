#pragma once

#include <QObject>

class QTranslator;

// The one application translator, shared by the whole process. The language is chosen once at
// start-up, before any window exists, so widgets translate their texts when they are built;
// LanguageChaned only lets windows re-apply what depends on the language afterwards.
class SetLanguage : public QObject
{
    Q_OBJECT
public:
    // Created on first use and kept until the process ends.
    static SetLanguage *instance();

    // 1 English, 2 Chinese (the source language: no catalogue), 3 Spanish.
    void changeLanguage(int code);

signals:
    void LanguageChaned();

private:
    SetLanguage();

    static QString catalogueFor(int code);

    QTranslator *m_translator;
    int m_language = 0;
};
