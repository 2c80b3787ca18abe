// A build whose bundle lacks a catalogue: this test program does not link the resource bundle and
// registers a bundle that carries only the Spanish catalogue, so the English one cannot load.
#include "ui/setlanguage.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QResource>
#include <QSignalSpy>
#include <QTest>

class MissingCatalogueTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void failedLoadKeepsCodeRemovesCatalogueAndEmitsNothing();
};

void MissingCatalogueTest::initTestCase()
{
    QVERIFY(QResource::registerResource(QStringLiteral(SPANISH_ONLY_BUNDLE)));
    QVERIFY(QFile::exists(QStringLiteral(":/QT_Spain.qm")));
    QVERIFY(!QFile::exists(QStringLiteral(":/QT_English.qm")));
}

void MissingCatalogueTest::failedLoadKeepsCodeRemovesCatalogueAndEmitsNothing()
{
    SetLanguage *language = SetLanguage::instance();
    QSignalSpy changed(language, &SetLanguage::LanguageChaned);

    language->changeLanguage(3);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(QCoreApplication::translate("MainWindow", "重试"), QStringLiteral("Reinterpretar"));

    // The failure is not shown to the user, but the debug output says what went wrong.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "cannot load translation catalogue.*QT_English")));
    language->changeLanguage(1);
    QCOMPARE(changed.count(), 1);
    // The Spanish catalogue was removed before the load was tried.
    QCOMPARE(QCoreApplication::translate("MainWindow", "重试"), QStringLiteral("重试"));

    // The applied code is still Spanish, so asking for Spanish again is no change at all.
    language->changeLanguage(3);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(QCoreApplication::translate("MainWindow", "重试"), QStringLiteral("重试"));

    // Any other change still works.
    language->changeLanguage(2);
    QCOMPARE(changed.count(), 2);
}

QTEST_GUILESS_MAIN(MissingCatalogueTest)
#include "tst_setlanguage_missingcatalogue.moc"
