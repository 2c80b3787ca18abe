#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

// Starts a model application and watches whether any catalogue application still runs. The
// window owns the watch timer and reacts to the signals; everything here runs on the GUI thread
// and can be driven without the window.
class ApplicationLauncher : public QObject
{
    Q_OBJECT
public:
    static constexpr int watchIntervalMs = 3000;

    // `watchTimer` is the window's m_WatchTimer: started after a successful start, stopped by
    // the watch (and by the window when a message brings it back).
    explicit ApplicationLauncher(QTimer *watchTimer, QObject *parent = nullptr);

    // With an empty name: the first model of the model list whose "macName" occurs in the list
    // of running programs, without ".exe"; otherwise `name` itself when it occurs there. Empty
    // when nothing matched. Matching is a case-sensitive substring search, so a program whose
    // name merely contains a model's name counts as that model's application. Names that could
    // not be a file name (empty, "..", with "/" ...) never match: an empty one would match
    // every process list.
    QString findRunningApp(const QString &name) const;

    // 32 lower-case hexadecimal digits derived from the catalogue entry alone.
    static QString applicationToken(const QJsonObject &entry);
    // The command line a model application gets: window title, mode, token.
    static QStringList launchArguments(bool autolink, const QString &token);

    // Starts `programPath` detached for the catalogue entry `entry` unless a catalogue
    // application already runs. Outcome: alreadyRunning, launchFailed or launched.
    void launchApplication(const QString &programPath, bool autolink, const QJsonObject &entry);

    // m_RunningAppName and m_AppToken of the window.
    QString runningAppName() const { return m_RunningAppName; }
    QString appToken() const { return m_AppToken; }
    // Process id of the last successful start; 0 before any.
    qint64 lastProcessId() const { return m_LastProcessId; }

public slots:
    // One watch tick (the window's Slot_CheckThisHideShow): when no catalogue application runs
    // any more, stops the watch and emits applicationsEnded.
    void checkThisHideShow();

signals:
    // State 11: nothing was started because `name` (m_RunningAppName) runs.
    void alreadyRunning(const QString &name);
    // State 12: the program is missing or could not be started.
    void launchFailed();
    // The program runs and the watch is started: the window clears m_UnitRemoved and hides.
    void launched();
    // The watch saw no catalogue application any more: the window shows itself, enables the
    // tiles and looks for a unit after its delay.
    void applicationsEnded();

private:
    // Owner's execute bit (packages made on Windows carry no Unix modes); false with the
    // reason in the debug output when the program cannot be started at all.
    static bool prepareProgram(const QString &programPath);

    QTimer *m_WatchTimer;
    QString m_RunningAppName;
    QString m_AppToken;
    qint64 m_LastProcessId = 0;
};
