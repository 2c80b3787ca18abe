#include "ui/setlanguage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTranslator>

namespace {
constexpr int kEnglish = 1;
constexpr int kSpanish = 3;
} // namespace

SetLanguage *SetLanguage::instance()
{
    // Deliberately never destroyed: the translator must outlive every widget that still asks
    // for texts while the application shuts down.
    static SetLanguage *const theInstance = new SetLanguage;
    return theInstance;
}

SetLanguage::SetLanguage() : m_translator(new QTranslator) {}

QString SetLanguage::catalogueFor(int code)
{
    if (code == kEnglish)
        return QStringLiteral(":/QT_English.qm");
    if (code == kSpanish)
        return QStringLiteral(":/QT_Spain.qm");
    return QString();
}

void SetLanguage::changeLanguage(int code)
{
    if (code == m_language)
        return;

    // The old catalogue goes first, so a catalogue that fails to load leaves the source texts
    // rather than a mixture of two languages.
    QCoreApplication::removeTranslator(m_translator);

    // Chinese is the source language, and unknown codes have nothing to load: for them the removal
    // above is the whole change.
    const QString catalogue = catalogueFor(code);
    if (!catalogue.isEmpty()) {
        if (!m_translator->load(catalogue)) {
            qWarning() << "SetLanguage: cannot load translation catalogue" << catalogue
                       << "- texts stay in Chinese";
            return;
        }
        QCoreApplication::installTranslator(m_translator);
    }

    m_language = code;
    emit LanguageChaned();
}
