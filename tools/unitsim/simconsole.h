#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;
class UnitSimulator;

// The command side of the simulator tool: reads one command per line from standard input and
// applies it to the units. Answers go to standard error, so that the program's own output on
// standard output stays clean.
class SimConsole : public QObject
{
    Q_OBJECT
public:
    explicit SimConsole(UnitSimulator *simulator, QObject *parent = nullptr);

    void startReadingStdin();

    // Carries out one command line; false when it was not understood (the reason is printed).
    bool execute(const QString &line);

    static QString commandHelp();

signals:
    void quitRequested();

private:
    void readStdin();
    bool unitArgument(const QString &text, int *unit);
    void report(const QString &text);

    UnitSimulator *m_simulator;
    QSocketNotifier *m_stdinNotifier = nullptr;
    QByteArray m_pending;
};
