// Language choice and the two translation catalogues, through the real compiled catalogues in the
// resource bundle.
#include "ui/languagecode.h"
#include "ui/setlanguage.h"

#include "tests/support/testpaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// Language codes as changeLanguage takes them and languageCodeForLocale returns them. kRows writes
// 1 and 3 as plain numbers, so these values and the table must agree.
constexpr int kEnglish = 1;
constexpr int kChinese = 2;
constexpr int kSpanish = 3;

// One expected catalogue entry, with all strings in UTF-8: language code, translation context,
// Chinese source text and translated text.
struct CatalogueRow
{
    int language;
    const char *context;
    const char *source;
    const char *translation;
};

// The rows the catalogues must hold, and nothing else.
const CatalogueRow kRows[] = {
    {1, "CheckUpgrade", "提示", "prompt"},
    {1, "CheckUpgrade", "无法运行更新程序", "Unable to run update program"},
    {1, "CheckUpgrade", "检测到有新固件，是否更新？",
     "Detected new firmware, would you like to update it?"},
    {1, "CheckUpgrade", "检测到有新版本软件，是否更新？",
     "Detected a new version of software, would you like to update it?"},
    {1, "CheckUpgrade", "软件更新", "Software Update"},
    {1, "CheckUpgrade",
     "新版本%1已发布。本软件所在的文件夹不可写入，请通过系统的软件包管理器更新。",
     "Version %1 is available. This launcher's folder cannot be written to: please update it "
     "through your system's package manager."},
    {1, "CheckUpgrade", "运行更新程序失败", "Failed to run update program"},
    {1, "MainWindow", "应用%1正在下载，请勿关闭窗口",
     "App %1 is downloading, please do not close the window"},
    {1, "MainWindow", "应用%1运行中", "App %1 is running"},
    {1, "MainWindow", "应用%1运行中，请关闭", "Application %1 is running, please close it"},
    {1, "MainWindow", "应用下载中", "App download in progress"},
    {1, "MainWindow", "应用下载失败", "App download failed"},
    {1, "MainWindow", "应用下载完成", "App download completed"},
    {1, "MainWindow", "应用下载进度：%1%", "App download progress:%1%"},
    {1, "MainWindow", "应用启动中，请稍后", "The application is starting, please wait"},
    {1, "MainWindow", "应用启动失败", "App launch failed"},
    {1, "MainWindow", "当前设备型号为%1", "The current device model is %1"},
    {1, "MainWindow", "提示", "prompt"},
    {1, "MainWindow", "无应用", "no application"},
    {1, "MainWindow", "无数据", "No Data"},
    {1, "MainWindow", "未检测到设备！", "No device detected!"},
    {1, "MainWindow", "未知设备", "Unknown device"},
    {1, "MainWindow", "检测到有新版本软件，是否更新？",
     "Detected a new version of software, would you like to update it?"},
    {1, "MainWindow", "检测成功", "Detection successful"},
    {1, "MainWindow", "正在检测设备", "Detecting device"},
    {1, "MainWindow", "此软件支持以下设备型号",
     "The software supports the following device models. Click to enter the demo."},
    {1, "MainWindow", "网络不可用，请检查你的网络设置",
     "The network is unavailable, please check your network settings"},
    {1, "MainWindow", "设备不支持", "Device not supported"},
    {1, "MainWindow", "设备型号", "Equipment model"},
    {1, "MainWindow", "请检查网络或者联系服务商",
     "Please check the network or contact the service provider"},
    {1, "MainWindow", "请确保设备已经使用USB线连接到电脑",
     "Please ensure that the device is connected to the computer using a USB cable"},
    {1, "MainWindow", "请稍后...", "Please wait..."},
    {1, "MainWindow", "软件更新：", "Software update:"},
    {1, "MainWindow", "重新检测", "Retest"},
    {1, "MainWindow", "重新识别", "Retry"},
    {1, "MainWindow", "重试", "Retry"},
    {3, "MainWindow", "应用%1运行中", "La aplicación %1 está en funcionamiento"},
    {3, "MainWindow", "应用启动中，请稍后", "La aplicación está en marcha, por favor espere"},
    {3, "MainWindow", "应用启动失败", "Falló el lanzamiento de la aplicación"},
    {3, "MainWindow", "当前设备型号为%1", "El modelo actual del equipo es %1"},
    {3, "MainWindow", "未检测到设备！", "¡No se ha detectado el dispositivo!"},
    {3, "MainWindow", "未知设备", "Dispositivos desconocidos"},
    {3, "MainWindow", "正在检测设备", "Se está detectando el dispositivo"},
    {3, "MainWindow", "设备不支持", "El dispositivo no admite"},
    {3, "MainWindow", "设备型号", "Modelo de equipo"},
    {3, "MainWindow", "请确保设备已经使用USB线连接到电脑",
     "Asegúrese de que el dispositivo ya está conectado al ordenador con un cable USB"},
    {3, "MainWindow", "请稍后...", "Por favor, espere."},
    {3, "MainWindow", "重新检测", "Redetección"},
    {3, "MainWindow", "重试", "Reinterpretar"},
};

// When no installed translator holds a match, QCoreApplication::translate returns the source text
// itself. That is how the tests detect text that stays Chinese.
QString translated(const char *context, const char *source)
{
    return QCoreApplication::translate(context, source);
}

// Joins the three parts with the 0x1f unit separator. This way, for example, ("ab", "c") and ("a",
// "bc") give different keys.
QString rowKey(const QString &context, const QString &source, const QString &translation)
{
    return context + QLatin1Char('\x1f') + source + QLatin1Char('\x1f') + translation;
}

// Every (context, source, translation) of a translation source file.
QSet<QString> rowsOfTranslationSource(const QString &path)
{
    // An unreadable file yields an empty set, which then fails the size comparison against a
    // non-empty expectation.
    QSet<QString> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    // Walks every start element, remembering the latest context name and source, and each
    // translation element records a key from those two. This depends on the file ordering context
    // name, then source, then translation. Other elements are skipped and attributes are ignored.
    QXmlStreamReader xml(&file);
    QString context;
    QString source;
    while (!xml.atEnd()) {
        // readNextStartElement also returns false on end elements. The loop stops only at the end
        // of the document or on a parse error.
        if (!xml.readNextStartElement())
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            source = xml.readElementText();
        else if (xml.name() == QLatin1String("translation"))
            rows.insert(rowKey(context, source, xml.readElementText()));
    }
    return rows;
}

} // namespace

// SetLanguage::instance() is shared by every test function. So each test first sets the language
// it starts from rather than relying on the previous test's state.
class SetLanguageTest : public QObject
{
    Q_OBJECT
private slots:
    void localeChoosesCatalogue_data();
    void localeChoosesCatalogue();
    void everyRowTranslates_data();
    void everyRowTranslates();
    void textsWithoutSpanishRowStayChinese_data();
    void textsWithoutSpanishRowStayChinese();
    void textsOutsideTheCataloguesStayChinese();
    void bothRetryTextsReadRetryInEnglish();
    void sameCodeAgainEmitsNothing();
    void chineseRemovesTheCatalogue();
    void unknownCodeRemovesTheCatalogueAndIsKept();
    void translationSourcesHoldExactlyTheRows_data();
    void translationSourcesHoldExactlyTheRows();
};

void SetLanguageTest::localeChoosesCatalogue_data()
{
    // Each row holds a locale name and the code it must map to. It also holds the expected lookups
    // of MainWindow "重试" and CheckUpgrade "提示" after that code is applied.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("retryText");
    QTest::addColumn<QString>("upgradePromptTitle");

    const QString chineseRetry = QStringLiteral("重试");
    const QString chinesePrompt = QStringLiteral("提示");
    // Chinese is the source language, so the expected texts are the sources unchanged.
    QTest::newRow("zh_CN") << "zh_CN" << kChinese << chineseRetry << chinesePrompt;
    QTest::newRow("zh_TW") << "zh_TW" << kChinese << chineseRetry << chinesePrompt;
    // Spanish has no CheckUpgrade rows: the update prompt stays Chinese.
    QTest::newRow("es_ES") << "es_ES" << kSpanish << "Reinterpretar" << chinesePrompt;
    QTest::newRow("es_MX") << "es_MX" << kSpanish << "Reinterpretar" << chinesePrompt;
    QTest::newRow("en_US") << "en_US" << kEnglish << "Retry"
                           << "prompt";
    // Locales other than Chinese and Spanish, such as French and Japanese, fall back to English.
    QTest::newRow("fr_FR") << "fr_FR" << kEnglish << "Retry"
                           << "prompt";
    QTest::newRow("ja_JP") << "ja_JP" << kEnglish << "Retry"
                           << "prompt";
}

// Maps the locale to a code, applies that code, and checks the two lookups.
void SetLanguageTest::localeChoosesCatalogue()
{
    QFETCH(QString, locale);
    QFETCH(int, code);
    QFETCH(QString, retryText);
    QFETCH(QString, upgradePromptTitle);

    QCOMPARE(languageCodeForLocale(QLocale(locale)), code);

    SetLanguage::instance()->changeLanguage(code);
    QCOMPARE(translated("MainWindow", "重试"), retryText);
    QCOMPARE(translated("CheckUpgrade", "提示"), upgradePromptTitle);
}

// Builds one row per kRows entry. The "en "/"es " prefix keeps a context and source present in
// both languages from giving two rows of the same name, e.g. MainWindow "重试".
void SetLanguageTest::everyRowTranslates_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("translation");
    for (const CatalogueRow &row : kRows) {
        const QByteArray name =
            QByteArray(row.language == kEnglish ? "en " : "es ") + row.context + ' ' + row.source;
        QTest::newRow(name.constData())
            << row.language << QByteArray(row.context) << QByteArray(row.source)
            << QString::fromUtf8(row.translation);
    }
}

// Applies the row's language, after which the lookup must give exactly the row's translation.
void SetLanguageTest::everyRowTranslates()
{
    QFETCH(int, language);
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QFETCH(QString, translation);

    SetLanguage::instance()->changeLanguage(language);
    QCOMPARE(translated(context.constData(), source.constData()), translation);
}

void SetLanguageTest::textsWithoutSpanishRowStayChinese_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");

    // Everything the English catalogue knows and the Spanish one does not.
    for (const CatalogueRow &english : kRows) {
        // For example, MainWindow "提示" has only an English row, so it becomes a data row.
        // MainWindow "重试" has both and is left out.
        if (english.language != kEnglish)
            continue;
        bool inSpanish = false;
        for (const CatalogueRow &spanish : kRows) {
            // Once a match is found, the || keeps inSpanish true for the rest of the inner loop.
            inSpanish = inSpanish || (spanish.language == kSpanish &&
                                      qstrcmp(spanish.context, english.context) == 0 &&
                                      qstrcmp(spanish.source, english.source) == 0);
        }
        if (!inSpanish) {
            const QByteArray name = QByteArray(english.context) + ' ' + english.source;
            QTest::newRow(name.constData())
                << QByteArray(english.context) << QByteArray(english.source);
        }
    }
}

// With Spanish applied, these texts must come back as their sources.
void SetLanguageTest::textsWithoutSpanishRowStayChinese()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);

    SetLanguage::instance()->changeLanguage(kSpanish);
    QCOMPARE(translated(context.constData(), source.constData()), QString::fromUtf8(source));
}

// "重试" has a MainWindow row but none in CheckUpgrade, so this checks that lookups do not cross
// contexts. The other two sources have no row at all.
void SetLanguageTest::textsOutsideTheCataloguesStayChinese()
{
    for (int language : {kEnglish, kSpanish}) {
        SetLanguage::instance()->changeLanguage(language);
        // The form's first title, and a known text asked for in a context it has no row in.
        QCOMPARE(translated("MainWindow", "ORV-DSP"), QStringLiteral("ORV-DSP"));
        QCOMPARE(translated("CheckUpgrade", "重试"), QStringLiteral("重试"));
        QCOMPARE(translated("MainWindow", "应用运行中，请勿重复打开!"),
                 QStringLiteral("应用运行中，请勿重复打开!"));
    }
}

// Two different sources share one English text.
void SetLanguageTest::bothRetryTextsReadRetryInEnglish()
{
    SetLanguage::instance()->changeLanguage(kEnglish);
    QCOMPARE(translated("MainWindow", "重新识别"), QStringLiteral("Retry"));
    QCOMPARE(translated("MainWindow", "重试"), QStringLiteral("Retry"));
}

// Switching to Spanish then English makes English the current code before the spy exists, so
// set-up signals are not counted. Repeating English must emit nothing and leave the English lookup
// in place. Changing to Spanish then emits once and swaps the catalogue.
void SetLanguageTest::sameCodeAgainEmitsNothing()
{
    SetLanguage *language = SetLanguage::instance();
    language->changeLanguage(kSpanish);
    language->changeLanguage(kEnglish);
    QSignalSpy changed(language, &SetLanguage::LanguageChaned);

    language->changeLanguage(kEnglish);
    QCOMPARE(changed.count(), 0);
    // Nothing was removed or reloaded either.
    QCOMPARE(translated("MainWindow", "重试"), QStringLiteral("Retry"));

    language->changeLanguage(kSpanish);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(translated("MainWindow", "重试"), QStringLiteral("Reinterpretar"));
}

// Leaving English for Chinese emits once and removes the English catalogue, so both contexts
// return their sources. A second kChinese emits nothing.
void SetLanguageTest::chineseRemovesTheCatalogue()
{
    SetLanguage *language = SetLanguage::instance();
    language->changeLanguage(kEnglish);
    QSignalSpy changed(language, &SetLanguage::LanguageChaned);

    language->changeLanguage(kChinese);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(translated("MainWindow", "重试"), QStringLiteral("重试"));
    QCOMPARE(translated("CheckUpgrade", "提示"), QStringLiteral("提示"));

    language->changeLanguage(kChinese);
    QCOMPARE(changed.count(), 1);
}

// Code 7 has no catalogue. It emits once, removes the English catalogue and is stored as the
// current code.
void SetLanguageTest::unknownCodeRemovesTheCatalogueAndIsKept()
{
    SetLanguage *language = SetLanguage::instance();
    language->changeLanguage(kEnglish);
    QSignalSpy changed(language, &SetLanguage::LanguageChaned);

    language->changeLanguage(7);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(translated("MainWindow", "重试"), QStringLiteral("重试"));

    // The code was stored: asking for it again is no change.
    language->changeLanguage(7);
    QCOMPARE(changed.count(), 1);

    // The unset code is just another code without a catalogue.
    language->changeLanguage(0);
    // 0 differs from the stored 7, so it emits again.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(translated("MainWindow", "重试"), QStringLiteral("重试"));
}

void SetLanguageTest::translationSourcesHoldExactlyTheRows_data()
{
    // Each row holds a file name under resources/translations in the source tree and the language
    // whose kRows entries it must match exactly.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("language");
    QTest::newRow("English") << "QT_English.ts" << kEnglish;
    QTest::newRow("Spanish") << "QT_Spain.ts" << kSpanish;
}

// The lookups above cannot see rows that should not be there; the sources can.
void SetLanguageTest::translationSourcesHoldExactlyTheRows()
{
    QFETCH(QString, file);
    QFETCH(int, language);
    // Without a source directory the .ts files cannot be found, so the row is skipped rather than
    // failed.
    if (testpaths::sourceDir().isEmpty())
        QSKIP("QUILLOMAT_SOURCE_DIR is not set (run through ctest)");

    QSet<QString> expected;
    for (const CatalogueRow &row : kRows) {
        if (row.language == language) {
            expected.insert(rowKey(QString::fromUtf8(row.context), QString::fromUtf8(row.source),
                                   QString::fromUtf8(row.translation)));
        }
    }
    const QSet<QString> actual = rowsOfTranslationSource(
        testpaths::sourceDir() + QStringLiteral("/resources/translations/") + file);
    // Comparing sizes first gives a short message when counts differ. The set comparison then
    // catches a changed context, source or translation.
    QCOMPARE(actual.size(), expected.size());
    QCOMPARE(actual, expected);
}

// No widgets are needed. QTEST_GUILESS_MAIN builds a QCoreApplication, which translation lookups
// use.
QTEST_GUILESS_MAIN(SetLanguageTest)
#include "tst_setlanguage.moc"
