// quillomat-unitsim: runs a program with simulated DSP units attached (see usage below).
#include "tools/unitsim/preloadrelauncher.h"
#include "tools/unitsim/simconsole.h"
#include "tools/unitsim/simunitspec.h"
#include "tools/unitsim/unitsimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The signal handler writes to end [1] and the event loop reads end [0]. Both stay −1 if pipe2
// fails.
int g_signalPipe[2] = {-1, -1};

// Only writes one byte holding the signal number, a call permitted inside a signal handler. The
// event loop does the actual work.
void forwardSignal(int signalNumber)
{
    const char byte = char(signalNumber);
    if (::write(g_signalPipe[1], &byte, 1) < 0) {
        // Nothing more can be done inside a signal handler.
    }
}

QString usage()
{
    return QStringLiteral(
               "Usage: quillomat-unitsim --unit UNIT [--unit UNIT]... [--unplugged N]... [--] "
               "PROGRAM [ARGUMENTS...]\n"
               "\n"
               "Creates simulated DSP units (USB HID devices with hidraw nodes, on a umockdev "
               "testbed),\n"
               "runs PROGRAM with the umockdev preload so that it sees them, answers the "
               "identification\n"
               "query, and takes commands on standard input. Exits with PROGRAM's exit status (0 "
               "when\n"
               "quit or a signal to this tool ended it).\n"
               "\n"
               "UNIT is VID:PID:VER:TEXT (hexadecimal vendor, product and version numbers, and "
               "the\n"
               "version text of at most 11 bytes the unit reports), or just TEXT for "
               "0483:5750:0200:TEXT.\n"
               "Units are numbered from 1 in the order given; --unplugged N starts unit N "
               "unplugged.\n"
               "\n"
               "Example:\n"
               "  quillomat-unitsim --unit KV-A8-V1.00 --unit 0483:5750:0201:OLD -- "
               "./Quillomat.exe\n"
               "\n") +
           SimConsole::commandHelp();
}

} // namespace

int main(int argc, char **argv)
{
    // The testbed's own calls (events for a device path, for one) resolve /sys through the
    // preload as well, so the tool runs under it, not only the program.
    if (!PreloadRelauncher::ensurePreloaded(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption unitOption(QStringLiteral("unit"), QStringLiteral("a unit"),
                                        QStringLiteral("UNIT"));
    const QCommandLineOption unpluggedOption(
        QStringLiteral("unplugged"), QStringLiteral("start unit N unplugged"), QStringLiteral("N"));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("usage"));
    parser.addOption(unitOption);
    parser.addOption(unpluggedOption);
    parser.addOption(helpOption);
    parser.addPositionalArgument(QStringLiteral("program"), QStringLiteral("the program to run"));
    // A missing program or no --unit also shows the usage text, preceded by the parser's error if
    // it has one.
    if (!parser.parse(app.arguments()) || parser.isSet(helpOption) ||
        parser.positionalArguments().isEmpty() || parser.values(unitOption).isEmpty()) {
        const bool asked = parser.isSet(helpOption);
        if (!asked && !parser.errorText().isEmpty())
            std::fprintf(stderr, "quillomat-unitsim: %s\n\n", qPrintable(parser.errorText()));
        std::fprintf(asked ? stdout : stderr, "%s", qPrintable(usage()));
        // Explicit help goes to stdout with exit code 0; every other case goes to stderr with exit
        // code 2.
        return asked ? 0 : 2;
    }

    QList<int> startUnplugged;
    for (const QString &value : parser.values(unpluggedOption))
        startUnplugged.append(value.toInt() - 1);

    UnitSimulator simulator;
    if (!simulator.isValid())
        return 1;
    const QStringList units = parser.values(unitOption);
    for (int i = 0; i < units.size(); ++i) {
        SimUnitConfig config;
        if (!SimUnitSpec::parse(units.at(i), &config)) {
            std::fprintf(stderr, "quillomat-unitsim: cannot read the unit \"%s\"\n\n%s",
                         qPrintable(units.at(i)), qPrintable(usage()));
            return 2;
        }
        // Units are added in command-line order, so index i is unit i + 1.
        simulator.addUnit(config, !startUnplugged.contains(i));
    }

    SimConsole console(&simulator);
    QProcess program;
    // The program's stdout and stderr go straight to this tool's. Its stdin stays a pipe, which is
    // closed right after start.
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setProcessEnvironment(simulator.programEnvironment());
    const QStringList positional = parser.positionalArguments();

    int exitStatus = 1;
    // Set when this tool ends the program (quit, or a signal it was sent): the end it asked for is
    // a normal end, whatever signal it took.
    bool stopRequested = false;
    QObject::connect(&program, &QProcess::errorOccurred, &app, [&](QProcess::ProcessError error) {
        // A program that cannot be started ends the tool with 127; finished is not emitted in that
        // case.
        if (error == QProcess::FailedToStart) {
            std::fprintf(stderr, "quillomat-unitsim: cannot start %s: %s\n",
                         qPrintable(positional.first()), qPrintable(program.errorString()));
            app.exit(127);
        }
    });
    QObject::connect(&program, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &app,
                     [&](int code, QProcess::ExitStatus status) {
                         // On a crash QProcess gives the signal's number as the code.
                         if (status == QProcess::NormalExit)
                             exitStatus = code;
                         else
                             exitStatus = stopRequested ? 0 : 128 + code;
                         app.exit(exitStatus);
                     });
    // Sets stopRequested before terminate() so the finished handler treats the resulting signal as
    // a normal end. terminate() asks the program to end, and kill() follows 3 s later. The timer's
    // context is program, so it does not outlive it. Does nothing once the program has stopped.
    auto stopProgram = [&program, &stopRequested] {
        if (program.state() == QProcess::NotRunning)
            return;
        stopRequested = true;
        program.terminate();
        QTimer::singleShot(3000, &program, [&program] { program.kill(); });
    };
    QObject::connect(&console, &SimConsole::quitRequested, &app, stopProgram);

    // SIGINT/SIGTERM end the program first, so that the testbed folder is removed on the way out.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto *signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(signalNotifier, &QSocketNotifier::activated, &app, [&] {
            char byte = 0;
            // Non-blocking reads drain every queued byte and then stop, so a burst of signals
            // leads to one stopProgram call. The byte's value is not used.
            while (::read(g_signalPipe[0], &byte, 1) > 0) {
            }
            stopProgram();
        });
        std::signal(SIGINT, forwardSignal);
        std::signal(SIGTERM, forwardSignal);
    }

    console.startReadingStdin();
    program.start(positional.first(), positional.mid(1));
    // The console keeps reading this tool's stdin. Closing the program's input pipe gives the
    // program end of input at once.
    program.closeWriteChannel();
    // Returns whatever was passed to app.exit: the program's exit status, 128 + signal, 0 after a
    // requested stop, or 127.
    return app.exec();
}
