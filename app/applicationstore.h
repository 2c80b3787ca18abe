#pragma once

#include "app/storefolders.h"
#include "device/modellist.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class BackgroundUnpack;
class DownLoadFileHttps;
class QDateTime;

// The local application store: the folder of unpacked model applications in the user's
// documents, the per-model records of what was installed, and the road from "open this model's
// application" to "ready to launch it": the update question, the package download with
// progress, the download log, and unpacking (through SafeUnpacker on a worker thread, so a failed
// unpack leaves the installed application as it was and a large one never stops the window).
//
// The store shows nothing itself. It asks the window for launcher states and progress through
// signals, puts its questions and notices through injected functions (so that tests answer them
// and the window decides how a box looks), learns whether an application is running through an
// injected check, and reports a finished download through an injected log call.
//
// What a download, question or unpacking works on (the model's record, mode, names and paths) is
// fixed when it starts; a unit identified or a tile clicked meanwhile cannot redirect it.
class ApplicationStore : public QObject
{
    Q_OBJECT

public:
    // Name of the running catalogue application matching macName, or empty when none runs.
    using RunningCheck = std::function<QString(const QString &macName)>;
    // Reports a finished package download to the service; may block until that is done.
    using DownloadLog = std::function<void(const QString &macName, const QString &version)>;
    // A Yes/No question; true for Yes. Anything else (a closed box) counts as No.
    using Question = std::function<bool(const QString &title, const QString &text)>;
    // An information box with one OK button; returns when the user has confirmed it.
    using Notice = std::function<void(const QString &title, const QString &text)>;

    // Works in the given store folders, creating them when the store folder is missing.
    explicit ApplicationStore(const StoreFolders &folders = StoreFolders(),
                              QObject *parent = nullptr);
    ~ApplicationStore() override;

    QString storePath() const { return m_Store.storePath(); }

    void setRunningCheck(RunningCheck check) { m_runningCheck = std::move(check); }
    void setDownloadLog(DownloadLog log) { m_downloadLog = std::move(log); }
    void setQuestion(Question question) { m_question = std::move(question); }
    void setNotice(Notice notice) { m_notice = std::move(notice); }
    // Standard message boxes without a parent window, as the launcher shows them.
    static Question messageBoxQuestion();
    static Notice messageBoxNotice();

    // Opens the application of the model at modelIndex in the model list: starts the download
    // when its program is missing, asks about an update when the catalogue offers another
    // package, otherwise shows state 16 and emits launchRequested 300 ms later. Does nothing for
    // an index outside the list, or while an update question is open. A model whose name is no
    // plain file name (or is "image", "md5sum", "datalist") fails with state 17, touching
    // neither settings nor store. Ignored while a package is being unpacked: that road ends
    // in its own open.
    void openApplication(int modelIndex, bool autolink);

    // Text of the update question: the entry's release note in the interface language (English
    // "en", Chinese "zh"), else the translated default question.
    static QString updatePromptText(const QJsonObject &entry);

    // Downloads a package for the model opened last into folder (state 18, tiles disabled), or
    // shows state 17 when a download runs already, an argument is empty, or the package's file
    // name is unusable in the store. Only https addresses are fetched.
    void startDownload(const QString &url, const QString &folder);

    bool isDownloading() const { return m_Downloading; }
    // Mode and name of the model opened last.
    bool launchMode() const { return m_LaunchMode; }
    QString appName() const { return m_AppName; }
    // Names whose update the user declined during this run.
    QStringList declinedUpdates() const { return m_DeclinedUpdates; }
    // What the last running-application check found (empty when nothing ran).
    QString runningAppName() const { return m_RunningAppName; }

    // Progress display for a fraction: false when it must be ignored (above 1, negative for an
    // unknown length, not finite for a zero length); else the bar value and the status text.
    static bool progressDisplay(qreal fraction, int *value, QString *text);

public slots:
    void sltProgress(qreal fraction);
    void sltDownloadFinished();
    void SlotDownload_Failed();
    // Unpacks the package of the download finished last on a worker thread (see unpack()); the
    // outcome (unpackFinished, then state 16 and the open, or state 17) follows on this thread.
    void Extrall_ZIPFile();

signals:
    // Raised by the downloader on its owner (this object); connected to the slots above.
    void sigProgress(qreal progress);
    void sigDownloadFinished();

    // For the window: show this launcher state (LauncherState).
    void stateRequested(int code);
    // For the window: enable or disable the model tiles.
    void tilesDisabledRequested(bool disabled);
    // For the window: the progress bar's range (0, 100 for a known length; 0, 0 for busy).
    void progressRangeRequested(int minimum, int maximum);
    // For the window: the bar's value and the status line during a download.
    void progressChanged(int value, const QString &text);
    // A catalogue application named like the model runs, so its package waits (the notice is
    // shown and the check repeats 500 ms after it was confirmed).
    void runningApplicationFound(const QString &name);
    // Everything is in place: start programPath in the given mode (300 ms after state 16); entry
    // is the model's catalogue entry as it was when the open began (for the application token).
    void launchRequested(const QString &programPath, const QString &macName, bool autolink,
                         const QJsonObject &entry);
    // A package was unpacked and installed (true) or refused (false, state 17, package kept).
    void unpackFinished(const QString &packagePath, bool installed);
    // The package file was deleted (or not) one second after a successful unpack.
    void packageRemoved(const QString &packagePath, bool removed);

private:
    struct Job
    {
        ModelList::Record model;
        bool autolink = false;
        QString programPath;
        QString packagePath;
        // Which download wrote the package (counted per store); 0 before any.
        quint64 download = 0;
    };

    void openModel(const ModelList::Record &model, bool autolink);
    void launchWhenReady(const Job &job);
    void unpack(const Job &job);
    void unpackDone(bool installed);
    void endDownloader();
    void removePackageLater(const Job &job, qint64 size, const QDateTime &modified);

    StoreFolders m_Store;
    QString m_AppName;
    bool m_LaunchMode = false;
    QStringList m_DeclinedUpdates;
    bool m_Downloading = false;
    QString m_ZipName;
    QString m_RunningAppName;

    bool m_questionOpen = false;
    bool m_progressBusy = false;
    Job m_openedJob;   // the model opened last; what startDownload fetches for
    Job m_downloadJob; // what the running download is for
    Job m_finishedJob; // what the download finished last is for
    Job m_unpackJob;   // what the package being unpacked is for
    BackgroundUnpack *m_unpackWorker;
    QPointer<DownLoadFileHttps> m_downloader;
    quint64 m_downloads = 0;
    // The download that last wrote each package path: a package is deleted after its unpack
    // only while no later download has taken its name.
    QHash<QString, quint64> m_lastDownloadTo;

    RunningCheck m_runningCheck;
    DownloadLog m_downloadLog;
    Question m_question;
    Notice m_notice;
};
