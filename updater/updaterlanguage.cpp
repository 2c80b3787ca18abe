/*
 * Maps the system locale to a language code, and the code to a catalogue path and to the texts of
 * the second-start refusal. install loads that catalogue into the application, and unknown codes
 * get no catalogue and the English refusal.
 */
#include "updater/updaterlanguage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTranslator>

namespace UpdaterLanguage {

int codeForLocale(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::Chinese:
        return 0;
    case QLocale::Japanese:
        return 2;
    default:
        // Any other language, such as German, gets code 1 and so the English catalogue.
        return 1;
    }
}

QString cataloguePath(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral(":/Language/QT_English.qm");
    case 2:
        return QStringLiteral(":/Language/QT_JP.qm");
    default:
        return QString();
    }
}

bool install(int code)
{
    const QString path = cataloguePath(code);
    // Code 0 and unknown codes have no catalogue: the Chinese source texts stay in use, and this
    // counts as success.
    if (path.isEmpty())
        return true;
    // Lives until the process ends, as the application keeps only a pointer to it.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(path)) {
        qWarning().noquote() << "cannot load the catalogue" << path;
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

QString refusalTitle(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("提示");
    case 2:
        return QStringLiteral("ヒント");
    default:
        return QStringLiteral("Tip");
    }
}

QString refusalText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("应用运行中，请勿重复打开!");
    case 2:
        return QStringLiteral("アプリケーション実行中、繰り返し開かないでください");
    default:
        return QStringLiteral("Program hasbeen running!");
    }
}

} // namespace UpdaterLanguage
