// The real Quillomat.exe under Windows (wine): one launcher per session, and the frame of its
// window as the system sees it. The window probe answers the launcher's message boxes.
#include "common/appglobals.h"
#include "tests/support/launcherprocess.h"

#include <QtTest>

#include <windows.h>

namespace {

const QString kMainWindowClass = QStringLiteral("MainWindow");
// A launcher's start-up under wine on a loaded machine; every wait ends at its event.
constexpr int kLauncherEventMs = 90000;

HWND launcherWindow()
{
    return FindWindowW(nullptr,
                       reinterpret_cast<const wchar_t *>(AppGlobals::windowTitle().utf16()));
}

} // namespace

class WinLauncherTest : public QObject
{
    Q_OBJECT
private slots:
    void secondStartIsRefusedAndEndsWithZero();
    void killedLauncherDoesNotBlockTheNextStart();
    void windowHasNoMaximiseBoxAndAFixedSize();
};

void WinLauncherTest::secondStartIsRefusedAndEndsWithZero()
{
    LauncherProcess first;
    QVERIFY(first.start());
    QVERIFY(first.waitForRecord(QStringLiteral("shown"), kMainWindowClass, kLauncherEventMs));

    LauncherProcess second;
    QVERIFY(second.start());
    QVERIFY2(second.waitForFinished(kLauncherEventMs), "the second launcher did not end");
    QCOMPARE(second.exitCode(), 0);
    // The system here is English: the fixed English texts.
    QCOMPARE(second.records(),
             (QList<QStringList>{{QStringLiteral("messagebox"), QStringLiteral("Tip"),
                                  QStringLiteral("Program hasbeen running!")}}));
    QVERIFY2(first.isRunning(), "the running launcher must not be disturbed");
}

void WinLauncherTest::killedLauncherDoesNotBlockTheNextStart()
{
    LauncherProcess first;
    QVERIFY(first.start());
    QVERIFY(first.waitForRecord(QStringLiteral("shown"), kMainWindowClass, kLauncherEventMs));
    first.kill(); // TerminateProcess: nothing of the launcher's own code runs

    LauncherProcess next;
    QVERIFY(next.start());
    QVERIFY2(next.waitForRecord(QStringLiteral("shown"), kMainWindowClass, kLauncherEventMs),
             "a killed launcher left its guard behind");
    QVERIFY(next.records(QStringLiteral("messagebox")).isEmpty());
    QVERIFY(next.isRunning());
}

// The system draws the title bar: what it offers follows the window's styles, and a drag of the
// border stops at the tracking sizes the window gives in WM_GETMINMAXINFO.
void WinLauncherTest::windowHasNoMaximiseBoxAndAFixedSize()
{
    LauncherProcess launcher;
    QVERIFY(launcher.start());
    QVERIFY(launcher.waitForRecord(QStringLiteral("shown"), kMainWindowClass, kLauncherEventMs));
    HWND window = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((window = launcherWindow()) != nullptr, kLauncherEventMs);

    const LONG style = GetWindowLongW(window, GWL_STYLE);
    QVERIFY2(!(style & WS_MAXIMIZEBOX), "a maximise box");
    QVERIFY2(!(style & WS_THICKFRAME), "a resizing border");
    QVERIFY2(style & WS_MINIMIZEBOX, "no minimise box");
    QVERIFY2(style & WS_SYSMENU, "no close button");

    RECT client{};
    QVERIFY(GetClientRect(window, &client));
    QCOMPARE(QSize(int(client.right - client.left), int(client.bottom - client.top)),
             QSize(1260, 764));

    // Filled as the system fills it before asking: a window that sets no limits leaves these.
    MINMAXINFO limits{};
    limits.ptMinTrackSize = {1, 1};
    limits.ptMaxTrackSize = {100000, 100000};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    const QSize smallest(limits.ptMinTrackSize.x, limits.ptMinTrackSize.y);
    const QSize largest(limits.ptMaxTrackSize.x, limits.ptMaxTrackSize.y);
    QCOMPARE(smallest, largest);
    RECT frame{};
    QVERIFY(GetWindowRect(window, &frame));
    QCOMPARE(largest, QSize(int(frame.right - frame.left), int(frame.bottom - frame.top)));
}

QTEST_MAIN(WinLauncherTest)
#include "tst_win_launcher.moc"
