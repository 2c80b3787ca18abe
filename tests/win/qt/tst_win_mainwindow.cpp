// The main window on Windows, in this process, with a catalogue from its cache: what
// it does with the messages the system delivers to its window (WM_COPYDATA from a model
// application, WM_DEVICECHANGE for HID interfaces), and the model applications it starts and
// finds running through "tasklist". The model application is the Windows demo application under
// a model's name; its record of its command line gives the token the window handed to it.
#include "app/mainwindow.h"
#include "common/appglobals.h"
#include "common/launcherstate.h"
#include "device/deviceidentity.h"
#include "device/hidusbtool.h"
#include "device/modellist.h"
#include "platform/machineid.h"
#include "platform/processlist.h"
#include "tests/support/modalboxguard.h"
#include "ui/mypushbutton.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

#include <dbt.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The unit in use, as an identification leaves it in the link state; the system writes such
// names in either case.
const QString kUnitPath = QStringLiteral(
    "\\\\?\\hid#vid_0483&pid_5750#7&2a4c1b3&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
const QString kOtherHidPath = QStringLiteral(
    "\\\\?\\hid#vid_046d&pid_c077#7&1f0e2d6&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");

// The delayed search waits one second on a coarse timer, which may fire up to 5 % early.
constexpr qint64 kDelayedSearchAtLeastMs = 900;
// Long enough to see a state that should not come: later than the delayed search would.
constexpr int kQuietMs = 1600;
constexpr int kEventMs = 30000;

struct Step
{
    enum Kind
    {
        Text,          // WM_COPYDATA; "{token}" in `text` stands for the application token
        HidArrival,    // DBT_DEVICEARRIVAL of a device interface named `path`
        HidRemoval,    // DBT_DEVICEREMOVECOMPLETE of a device interface named `path`
        VolumeArrival, // DBT_DEVICEARRIVAL of a disk volume: another device type
    };
    Kind kind = Text;
    QByteArray text;
    int cut = 0; // Text: bytes of `text` left out of cbData at its end
    QString path;
};
using Steps = QVector<Step>;

Step text(const QByteArray &bytes, int cut = 0)
{
    Step step;
    step.text = bytes;
    step.cut = cut;
    return step;
}

Step device(Step::Kind kind, const QString &path = QString())
{
    Step step;
    step.kind = kind;
    step.path = path;
    return step;
}

// A device-interface broadcast as the system builds it: header, class, then the zero-terminated
// name.
std::vector<unsigned char> interfaceRecord(const QString &path)
{
    const std::wstring name = path.toStdWString();
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    std::vector<unsigned char> buffer(nameOffset + (name.size() + 1) * sizeof(wchar_t), 0);
    auto *record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W *>(buffer.data());
    record->dbcc_size = DWORD(buffer.size());
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_classguid =
        GUID{0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    std::memcpy(record->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    return buffer;
}

std::vector<unsigned char> volumeRecord()
{
    std::vector<unsigned char> buffer(sizeof(DEV_BROADCAST_VOLUME), 0);
    auto *record = reinterpret_cast<DEV_BROADCAST_VOLUME *>(buffer.data());
    record->dbcv_size = DWORD(buffer.size());
    record->dbcv_devicetype = DBT_DEVTYP_VOLUME;
    record->dbcv_unitmask = 1u << ('E' - 'A');
    return buffer;
}

// A model application started by the window, as its demo application recorded it.
struct Started
{
    qint64 pid = 0;
    QString program;
    QStringList arguments;
};

} // namespace

Q_DECLARE_METATYPE(Steps)

class WinMainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void nativeMessages_data();
    void nativeMessages();
    void runningModelProgramRefusesTheLaunch();

private:
    void startWindow();
    QString modelProgram(int model);
    QList<Started> launches() const;
    Started waitForLaunch(const QString &program);
    void endProcess(qint64 pid);
    LRESULT send(const Step &step, const QString &token);
    QList<int> states() const;
    QList<myPushButton *> tiles() const;

    QTemporaryDir m_scratch;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ModalBoxGuard> m_boxes;
    QElapsedTimer m_clock;
    QList<QPair<int, qint64>> m_states; // state code, ms on m_clock
    QList<qint64> m_started;            // processes to end after the test
    QList<qint64> m_seen;               // every start recorded so far, by any test
};

void WinMainWindowTest::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    // No service: the window takes the catalogue it cached at an earlier start.
    qunsetenv("QUILLOMAT_SERVICE_HOST");
    QJsonArray models;
    // Names no other test's model programs have: the process list is the whole session's.
    const QStringList names{QStringLiteral("QMT-W408"), QStringLiteral("QMT-W816")};
    const QString running = platform::runningImageNames();
    for (const QString &name : names)
        QVERIFY2(!running.contains(name), qPrintable(name + QStringLiteral(" runs already")));
    for (const QString &name : names) {
        models.append(QJsonObject{
            {QStringLiteral("macName"), name},
            {QStringLiteral("mcuVersion"), QString(name).remove(QLatin1Char('-'))},
            {QStringLiteral("pcUrl"), QStringLiteral("https://127.0.0.1:9/%1.zip").arg(name)},
            {QStringLiteral("version"), QStringLiteral("V1.0.0")},
            {QStringLiteral("uuid"), QStringLiteral("uuid-") + name}});
    }
    const QByteArray text = QJsonDocument(models).toJson(QJsonDocument::Compact);
    QSettings cache(AppGlobals::productName(), QStringLiteral("jsondata"));
    cache.setValue(QStringLiteral("datalist"), QString::fromUtf8(text));
    cache.setValue(
        QStringLiteral("md5sum"),
        QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex()));
    // What the started demo applications do: record their command line, send nothing, stay.
    qputenv(
        "QUILLOMAT_DEMOAPP_RECORD",
        QDir::toNativeSeparators(m_scratch.filePath(QStringLiteral("launches.jsonl"))).toUtf8());
    qputenv("QUILLOMAT_DEMOAPP_COMMAND", "none");
    qputenv("QUILLOMAT_DEMOAPP_DELAY_MS", "600000");
}

void WinMainWindowTest::cleanupTestCase()
{
    QSettings(AppGlobals::productName(), QStringLiteral("jsondata")).clear();
}

void WinMainWindowTest::init()
{
    m_boxes.reset(new ModalBoxGuard);
    HID_UsbTool::m_DevicePath.clear();
    HID_UsbTool::m_DeviceIndex = 0;
    DeviceIdentity::m_ModelIdentified = false;
    DeviceIdentity::m_ModelIndex = 0;
    ModelList::Clear();
    startWindow();
}

void WinMainWindowTest::cleanup()
{
    for (qint64 pid : qAsConst(m_started))
        endProcess(pid);
    m_started.clear();
    m_window.reset();
    QVERIFY2(m_boxes->unexpected().isEmpty(), qPrintable(m_boxes->unexpected().join(u'\n')));
    m_boxes.reset();
}

// A window whose catalogue has arrived and whose first search (no unit under wine) has ended.
void WinMainWindowTest::startWindow()
{
    m_window.reset(new MainWindow);
    m_states.clear();
    m_clock.start();
    connect(m_window.get(), &MainWindow::uiStateChanged, m_window.get(), [this](int code) {
        m_states.append({code, m_clock.elapsed()});
    });
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(ModelList::Count() >= 2 && states().endsWith(LauncherState::NoUnit),
                             kEventMs);
}

QList<int> WinMainWindowTest::states() const
{
    QList<int> codes;
    for (const auto &state : m_states)
        codes << state.first;
    return codes;
}

QList<myPushButton *> WinMainWindowTest::tiles() const
{
    return m_window->findChild<QWidget *>(QStringLiteral("scrollAreaWidgetContents"))
        ->findChildren<myPushButton *>();
}

// The demo application under the model's program name, in a folder of its own.
QString WinMainWindowTest::modelProgram(int model)
{
    const QString name = ModelList::At(model).macName;
    const QString folder = m_scratch.filePath(QStringLiteral("model%1").arg(model));
    const QString program = folder + QLatin1Char('/') + name + QStringLiteral(".exe");
    if (!QFile::exists(program)) {
        QDir().mkpath(folder);
        const QString demo =
            QCoreApplication::applicationDirPath() + QStringLiteral("/quillomat-demoapp.exe");
        if (!QFile::copy(demo, program))
            qWarning() << "cannot copy" << demo << "to" << program;
    }
    return program;
}

QList<Started> WinMainWindowTest::launches() const
{
    QList<Started> out;
    QFile file(m_scratch.filePath(QStringLiteral("launches.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.value(QStringLiteral("event")).toString() != QLatin1String("started"))
            continue;
        Started started;
        started.pid = record.value(QStringLiteral("pid")).toVariant().toLongLong();
        started.program = record.value(QStringLiteral("program")).toString();
        for (const QJsonValue &argument : record.value(QStringLiteral("arguments")).toArray())
            started.arguments << argument.toString();
        out << started;
    }
    return out;
}

Started WinMainWindowTest::waitForLaunch(const QString &program)
{
    const QString wanted = QDir::toNativeSeparators(program);
    QDeadlineTimer deadline(kEventMs);
    while (!deadline.hasExpired()) {
        for (const Started &started : launches()) {
            if (started.program.compare(wanted, Qt::CaseInsensitive) == 0 &&
                !m_seen.contains(started.pid)) {
                m_seen << started.pid;
                m_started << started.pid;
                return started;
            }
        }
        QTest::qWait(20);
    }
    return Started();
}

void WinMainWindowTest::endProcess(qint64 pid)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return; // already gone
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
}

LRESULT WinMainWindowTest::send(const Step &step, const QString &token)
{
    const HWND window = reinterpret_cast<HWND>(m_window->winId());
    switch (step.kind) {
    case Step::Text: {
        QByteArray bytes = step.text;
        bytes.replace("{token}", token.toLatin1());
        COPYDATASTRUCT record{};
        record.dwData = 0;
        record.cbData = DWORD(bytes.size() - step.cut);
        record.lpData = bytes.data();
        return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
    }
    case Step::HidArrival:
    case Step::HidRemoval: {
        std::vector<unsigned char> record = interfaceRecord(step.path);
        return SendMessageW(window, WM_DEVICECHANGE,
                            step.kind == Step::HidArrival ? DBT_DEVICEARRIVAL
                                                          : DBT_DEVICEREMOVECOMPLETE,
                            reinterpret_cast<LPARAM>(record.data()));
    }
    case Step::VolumeArrival: {
        std::vector<unsigned char> record = volumeRecord();
        return SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                            reinterpret_cast<LPARAM>(record.data()));
    }
    }
    return -1;
}

void WinMainWindowTest::nativeMessages_data()
{
    QTest::addColumn<bool>("applicationRunning"); // a model application was started first
    QTest::addColumn<Steps>("steps");
    // Every state the window shows after the steps, in order; those from `delayedFrom` on come
    // only a second after the last step (the delayed search), the others at once.
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<int>("delayedFrom");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("tilesEnabled"); // the tiles were disabled before the steps

    const int none = -1;
    const int unit = LauncherState::NoUnit, detecting = LauncherState::Detecting,
              current = LauncherState::CurrentModel, refused = LauncherState::NotSupported;
    const QByteArray close = "{token}__MR__close";
    const QString unitUpper = kUnitPath.toUpper();

    QTest::newRow("close with the application token: the current model")
        << true << Steps{text(close)} << QList<int>{current} << none << true << true;
    QTest::newRow("close with another token: a search one second later")
        << true << Steps{text("0123456789abcdef0123456789abcdef__MR__close")}
        << QList<int>{detecting, unit} << 1 << true << true;
    QTest::newRow("bare close: its token is the word itself, a search")
        << true << Steps{text("close")} << QList<int>{detecting, unit} << 1 << true << true;
    QTest::newRow("token, two separators, close: the middle field is empty")
        << true << Steps{text("{token}__MR____MR__close")} << QList<int>{current} << none << true
        << true;
    QTest::newRow("text longer than cbData: read up to cbData only")
        << true << Steps{text(close + "d", 1)} << QList<int>{current} << none << true << true;
    QTest::newRow("zero byte inside cbData: the text ends there")
        << true << Steps{text(close + QByteArray("\0d", 2))} << QList<int>{current} << none << true
        << true;
    QTest::newRow("unknown command: nothing, the window stays hidden")
        << true << Steps{text("{token}__MR__Close")} << QList<int>{} << none << false << false;
    QTest::newRow("not_support_model with units maybe left: a search, tiles left as they are")
        << true << Steps{text("{token}__MR__not_support_model")} << QList<int>{detecting, unit} << 1
        << true << false;
    QTest::newRow("unit removed (name in other case), then close: no unit, no search")
        << true << Steps{device(Step::HidRemoval, unitUpper), text(close)} << QList<int>{unit, unit}
        << none << true << true;
    QTest::newRow("unit removed, then not_support_model: not supported")
        << true
        << Steps{device(Step::HidRemoval, kUnitPath), text("{token}__MR__not_support_model")}
        << QList<int>{unit, refused} << none << true << false;
    QTest::newRow("another interface removed, then close: the current model")
        << true << Steps{device(Step::HidRemoval, kOtherHidPath), text(close)}
        << QList<int>{current} << none << true << true;
    QTest::newRow("unit removed, a HID interface arrives, then close: a search")
        << true
        << Steps{device(Step::HidRemoval, kUnitPath), device(Step::HidArrival, kOtherHidPath),
                 text(close)}
        << QList<int>{unit, detecting, unit} << 2 << true << true;
    QTest::newRow("unit removed, a volume arrives, then close: still no unit")
        << true
        << Steps{device(Step::HidRemoval, kUnitPath), device(Step::VolumeArrival), text(close)}
        << QList<int>{unit, unit} << none << true << true;

    QTest::newRow("window shown, a HID interface arrives: a search at once")
        << false << Steps{device(Step::HidArrival, kOtherHidPath)} << QList<int>{detecting, unit}
        << none << true << false;
    QTest::newRow("window shown, a volume arrives: nothing")
        << false << Steps{device(Step::VolumeArrival)} << QList<int>{} << none << true << false;
    QTest::newRow("window shown, the unit is removed: no unit")
        << false << Steps{device(Step::HidRemoval, kUnitPath)} << QList<int>{unit} << none << true
        << false;
}

void WinMainWindowTest::nativeMessages()
{
    QFETCH(bool, applicationRunning);
    QFETCH(Steps, steps);
    QFETCH(QList<int>, expected);
    QFETCH(int, delayedFrom);
    QFETCH(bool, shown);
    QFETCH(bool, tilesEnabled);

    QVERIFY(!tiles().isEmpty());
    m_window->setTilesDisabled(true);
    QString token;
    if (applicationRunning) {
        const QString program = modelProgram(0);
        m_window->launchApplication(program, true, ModelList::At(0).entry);
        QVERIFY2(m_window->isHidden(), "the window hides while the model application runs");
        const Started started = waitForLaunch(program);
        QVERIFY2(started.pid, "the model application did not start");
        QCOMPARE(started.arguments.value(1), QStringLiteral("autolink"));
        token = started.arguments.value(2);
        QCOMPARE(token.size(), 32);
    }
    // The link state an identification of the unit leaves behind.
    HID_UsbTool::m_DevicePath = kUnitPath;

    m_states.clear();
    for (const Step &step : qAsConst(steps))
        QCOMPARE(send(step, token), LRESULT(0));
    const qint64 sentAt = m_clock.elapsed();
    const int atOnce = delayedFrom < 0 ? expected.size() : delayedFrom;
    QCOMPARE(states(), expected.mid(0, atOnce));

    QTRY_COMPARE_WITH_TIMEOUT(states().size(), expected.size(), kEventMs);
    QTest::qWait(kQuietMs);
    QCOMPARE(states(), expected);
    if (delayedFrom >= 0) {
        QVERIFY2(m_states.at(delayedFrom).second - sentAt >= kDelayedSearchAtLeastMs,
                 qPrintable(QStringLiteral("the search came %1 ms after the message")
                                .arg(m_states.at(delayedFrom).second - sentAt)));
    }
    QCOMPARE(m_window->isVisible(), shown);
    for (myPushButton *tile : tiles())
        QCOMPARE(tile->isEnabled(), tilesEnabled);
}

// A model program already running (found in the output of "tasklist" by its image name) keeps
// the window from starting another one: state 11 names it, nothing is started.
void WinMainWindowTest::runningModelProgramRefusesTheLaunch()
{
    const QString running = modelProgram(1);
    const QString runningName = ModelList::At(1).macName;
    qint64 pid = 0;
    QVERIFY(QProcess::startDetached(
        running, {AppGlobals::windowTitle(), QStringLiteral("demo"), QString(32, QLatin1Char('0'))},
        QString(), &pid));
    m_started << pid;
    QVERIFY(waitForLaunch(running).pid);

    // Programs named tasklist.exe and wmic.exe in the current folder are never what the process
    // check and the machine identity run: the planted ones are the demo application, which would
    // record its start.
    const QString planted = m_scratch.filePath(QStringLiteral("planted"));
    QVERIFY(QDir().mkpath(planted));
    const QStringList plantedNames = {QStringLiteral("tasklist.exe"), QStringLiteral("wmic.exe")};
    for (const QString &name : plantedNames) {
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() +
                                QStringLiteral("/quillomat-demoapp.exe"),
                            planted + QLatin1Char('/') + name));
    }
    const QString folderBefore = QDir::currentPath();
    QVERIFY(QDir::setCurrent(planted));
    platform::runningImageNames();
    platform::systemUuidText();
    platform::processorIdText();
    QDir::setCurrent(folderBefore);
    for (const Started &started : launches()) {
        for (const QString &name : plantedNames) {
            QVERIFY2(!started.program.endsWith(name, Qt::CaseInsensitive),
                     qPrintable(QStringLiteral("the %1 of the current folder ran").arg(name)));
        }
    }

    const QString imageName = runningName + QStringLiteral(".exe");
    QTRY_VERIFY_WITH_TIMEOUT(platform::runningImageNames().contains(imageName), kEventMs);
    const QString ownName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY2(!platform::runningImageNames().contains(ownName, Qt::CaseInsensitive),
             "the calling process is never listed");

    const QString wanted = modelProgram(0);
    m_states.clear();
    m_window->launchApplication(wanted, true, ModelList::At(0).entry);
    QCOMPARE(states(), QList<int>{LauncherState::AppRunning});
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("label_check_nodevice"))->text(),
             QStringLiteral("应用%1运行中").arg(runningName));
    QVERIFY(m_window->isVisible());

    endProcess(pid);
    QTRY_VERIFY_WITH_TIMEOUT(!platform::runningImageNames().contains(imageName), kEventMs);
    m_window->launchApplication(wanted, true, ModelList::At(0).entry);
    QVERIFY2(m_window->isHidden(), "with the other program gone the application starts");
    QVERIFY(waitForLaunch(wanted).pid);
}

QTEST_MAIN(WinMainWindowTest)
#include "tst_win_mainwindow.moc"
