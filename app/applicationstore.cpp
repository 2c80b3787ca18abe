#include "app/applicationstore.h"

#include "app/applicationrecords.h"
#include "app/storenames.h"
#include "common/appglobals.h"
#include "common/launcherstate.h"
#include "online/catalogueentry.h"
#include "online/downloadfilehttps.h"
#include "online/packagefilename.h"
#include "unpack/backgroundunpack.h"
#include "unpack/safeunpacker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMessageBox>
#include <QTimer>

#include <cmath>

namespace {

// The texts belong to the window's translation context, where the catalogues keep them.
QString windowText(const char *source)
{
    return QCoreApplication::translate("MainWindow", source);
}

QStringList modelNames()
{
    QStringList names;
    for (const ModelList::Record &record : ModelList::Snapshot())
        names << record.macName;
    return names;
}

// One model's package installs that model's application and nothing the store keeps for others:
// another catalogue model's program would be started for that model's next unit without a
// question (its record still matches), and the cover folder belongs to the model tiles.
SafeUnpacker::EntryCheck foreignEntryCheck(const QString &macName)
{
    QStringList others;
    for (const QString &name : modelNames()) {
        if (name != macName)
            others << name + QLatin1String(".exe");
    }
    return [others](const QString &relativePath) {
        const QString top = relativePath.section(QLatin1Char('/'), 0, 0);
        // Letter case is ignored: on Windows "IMAGE" and "image" are one folder.
        if (top.compare(QLatin1String("image"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("the cover folder is not part of a package");
        if (top == relativePath && others.contains(relativePath, Qt::CaseInsensitive))
            return QStringLiteral("the program of another model");
        return QString();
    };
}

} // namespace

ApplicationStore::ApplicationStore(const StoreFolders &folders, QObject *parent)
    : QObject(parent), m_Store(folders), m_unpackWorker(new BackgroundUnpack(this))
{
    m_Store.create();
    connect(m_unpackWorker, &BackgroundUnpack::finished, this,
            [this](bool installed, const QString &) { unpackDone(installed); });
    connect(this, &ApplicationStore::sigProgress, this, &ApplicationStore::sltProgress);
    connect(this, &ApplicationStore::sigDownloadFinished, this,
            &ApplicationStore::sltDownloadFinished);
}

ApplicationStore::~ApplicationStore() = default;

ApplicationStore::Question ApplicationStore::messageBoxQuestion()
{
    return [](const QString &title, const QString &text) {
        return QMessageBox::question(nullptr, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::NoButton) == QMessageBox::Yes;
    };
}

ApplicationStore::Notice ApplicationStore::messageBoxNotice()
{
    return [](const QString &title, const QString &text) {
        QMessageBox::information(nullptr, title, text, QMessageBox::Ok);
    };
}

void ApplicationStore::openApplication(int modelIndex, bool autolink)
{
    if (modelIndex < 0 || modelIndex >= ModelList::Count())
        return;
    // The question box runs its own event loop; an identification or a tile click reaching us
    // from there must not open a second question or start a second road.
    if (m_questionOpen) {
        qDebug() << "openApplication ignored: an update question is open";
        return;
    }
    // Likewise while a package is being unpacked: that road ends in its own open, and a second
    // one could start the program half replaced or download over the package being read.
    if (m_unpackWorker->isRunning()) {
        qDebug() << "openApplication ignored: a package is being unpacked";
        return;
    }
    openModel(ModelList::At(modelIndex), autolink);
}

void ApplicationStore::openModel(const ModelList::Record &model, bool autolink)
{
    m_LaunchMode = autolink;
    m_AppName = model.macName;
    if (!CatalogueEntry::isUsableModelName(model.macName)) {
        qWarning().noquote() << "Catalogue entry refused: its name" << model.macName
                             << "cannot name a program or a record in the store";
        emit stateRequested(LauncherState::DownloadFailed);
        return;
    }
    Job job;
    job.model = model;
    job.autolink = autolink;
    job.programPath = m_Store.programPath(model.macName);
    m_openedJob = job;

    if (!QFileInfo::exists(job.programPath)) {
        startDownload(model.pcUrl, m_Store.storePath());
        return;
    }
    const QString stored = ApplicationRecords::read(model.macName);
    if (stored.isEmpty()) {
        ApplicationRecords::write(model.macName, model.entry);
    } else if (!m_DeclinedUpdates.contains(model.macName)) {
        if (ApplicationRecords::uuidOf(stored) != CatalogueEntry::uuid(model.entry)) {
            const QString title = windowText("软件更新：") + model.macName;
            m_questionOpen = true;
            const bool yes = m_question && m_question(title, updatePromptText(model.entry));
            m_questionOpen = false;
            if (yes) {
                ApplicationRecords::write(model.macName, model.entry);
                startDownload(model.pcUrl, m_Store.storePath());
                return;
            }
            m_DeclinedUpdates.append(model.macName);
        }
    }
    launchWhenReady(job);
}

void ApplicationStore::launchWhenReady(const Job &job)
{
    emit stateRequested(LauncherState::Starting);
    QTimer::singleShot(300, this, [this, job] {
        emit launchRequested(job.programPath, job.model.macName, job.autolink, job.model.entry);
    });
}

QString ApplicationStore::updatePromptText(const QJsonObject &entry)
{
    const QJsonValue log = entry.value(QLatin1String("updateLog"));
    if (log.isArray()) {
        const int language = AppGlobals::currentLanguage();
        for (const QJsonValue &element : log.toArray()) {
            const QJsonObject note = element.toObject();
            const QString lang = note.value(QLatin1String("lang")).toString();
            if ((language == 1 && lang == QLatin1String("en")) ||
                (language == 2 && lang == QLatin1String("zh")))
                return note.value(QLatin1String("log")).toString();
        }
    }
    return windowText("检测到有新版本软件，是否更新？");
}

void ApplicationStore::startDownload(const QString &url, const QString &folder)
{
    if (m_Downloading || url.isEmpty() || folder.isEmpty()) {
        qWarning().noquote() << "Download not started:"
                             << (m_Downloading ? "another download runs" : "no address or folder");
        emit stateRequested(LauncherState::DownloadFailed);
        return;
    }
    const QString zipName = PackageFileName::fromUrlText(url);
    if (!StoreNames::isUsablePackageName(zipName, folder, modelNames())) {
        qWarning().noquote() << "Download refused: the package name" << zipName
                             << "would replace something the store holds";
        emit stateRequested(LauncherState::DownloadFailed);
        return;
    }
    m_Downloading = true;
    m_ZipName = zipName;
    m_downloadJob = m_openedJob;
    m_downloadJob.packagePath = QDir(folder).filePath(zipName);
    m_downloadJob.download = ++m_downloads;
    m_lastDownloadTo.insert(m_downloadJob.packagePath, m_downloadJob.download);
    m_progressBusy = false;
    emit progressRangeRequested(0, 100);
    emit stateRequested(LauncherState::Downloading);
    emit tilesDisabledRequested(true);

    auto *downloader = new DownLoadFileHttps(url, folder, this);
    m_downloader = downloader;
    connect(downloader, &DownLoadFileHttps::sigDownFailed, this,
            &ApplicationStore::SlotDownload_Failed);
    if (!downloader->downloadFile())
        SlotDownload_Failed();
}

bool ApplicationStore::progressDisplay(qreal fraction, int *value, QString *text)
{
    // Negative: the server announced no length; not finite: it announced 0. Neither is a
    // percentage worth showing.
    if (!std::isfinite(fraction) || fraction < 0)
        return false;
    const qreal percent = fraction * 100;
    if (percent > 100)
        return false;
    *value = static_cast<int>(percent);
    *text = windowText("应用下载进度：%1%").arg(percent, 0, 'f', 2);
    return true;
}

void ApplicationStore::sltProgress(qreal fraction)
{
    int value = 0;
    QString text;
    if (!progressDisplay(fraction, &value, &text)) {
        if (fraction <= 1 && !m_progressBusy) {
            m_progressBusy = true;
            emit progressRangeRequested(0, 0);
        }
        return;
    }
    if (m_progressBusy) {
        m_progressBusy = false;
        emit progressRangeRequested(0, 100);
    }
    emit progressChanged(value, text);
}

void ApplicationStore::endDownloader()
{
    if (m_downloader)
        m_downloader->deleteLater();
    m_downloader = nullptr;
}

void ApplicationStore::sltDownloadFinished()
{
    if (!m_Downloading)
        return;
    m_Downloading = false;
    endDownloader();
    const Job job = m_downloadJob;
    m_finishedJob = job;
    m_progressBusy = true;
    emit progressRangeRequested(0, 0);
    emit stateRequested(LauncherState::DownloadDone);
    if (m_downloadLog)
        m_downloadLog(job.model.macName, CatalogueEntry::version(job.model.entry));
    QTimer::singleShot(500, this, [this, job] { unpack(job); });
}

void ApplicationStore::SlotDownload_Failed()
{
    // The downloader may report one failure twice (a destination that cannot be reopened).
    if (!m_Downloading)
        return;
    m_Downloading = false;
    endDownloader();
    emit stateRequested(LauncherState::DownloadFailed);
}

void ApplicationStore::Extrall_ZIPFile()
{
    unpack(m_finishedJob);
}

void ApplicationStore::unpack(const Job &job)
{
    if (m_unpackWorker->isRunning()) {
        qDebug().noquote() << "Unpacking of" << job.packagePath
                           << "not started: another package is being unpacked";
        return;
    }
    m_RunningAppName = m_runningCheck ? m_runningCheck(job.model.macName) : QString();
    if (!m_RunningAppName.isEmpty()) {
        emit runningApplicationFound(m_RunningAppName);
        if (m_notice)
            m_notice(windowText("提示"), windowText("应用%1运行中，请关闭").arg(m_RunningAppName));
        qDebug() << "已经运行！请关闭后再运行";
        QTimer::singleShot(500, this, [this, job] { unpack(job); });
        return;
    }

    // The old program stays until the whole package is written; then the commit puts the new
    // files in its place. A package without the program at its top level would leave the model
    // without an application and send the next open into another download, so it is refused.
    // All of it runs on a worker: a large package would otherwise stop the window (no repaint,
    // no application message, no hot-plug) for as long as it takes.
    const QString package = job.packagePath;
    const QString destination = QDir::cleanPath(m_Store.storePath());
    const QString programName = QFileInfo(job.programPath).fileName();
    const SafeUnpacker::EntryCheck check = foreignEntryCheck(job.model.macName);
    m_unpackJob = job;
    m_unpackWorker->start([package, destination, programName, check] {
        SafeUnpacker unpacker(package, destination);
        unpacker.setEntryCheck(check);
        BackgroundUnpack::Outcome outcome;
        outcome.installed = unpacker.extract();
        if (outcome.installed && !QFileInfo(unpacker.stagedPath(programName)).isFile()) {
            outcome.error =
                QStringLiteral("the package has no %1 at its top level").arg(programName);
            qWarning().noquote() << "Package" << package << "has no" << programName
                                 << "at its top level";
            outcome.installed = false;
        }
        outcome.installed = outcome.installed && unpacker.commit();
        if (outcome.error.isEmpty())
            outcome.error = unpacker.errorString();
        return outcome;
    });
}

void ApplicationStore::unpackDone(bool installed)
{
    const Job job = m_unpackJob;
    emit unpackFinished(job.packagePath, installed);
    if (installed) {
        emit stateRequested(LauncherState::Starting);
        // Taken before the open: an update accepted there starts a download of the same name.
        const QFileInfo unpacked(job.packagePath);
        openModel(job.model, job.autolink);
        removePackageLater(job, unpacked.size(), unpacked.lastModified());
    } else {
        emit stateRequested(LauncherState::DownloadFailed);
    }
    emit tilesDisabledRequested(false);
}

void ApplicationStore::removePackageLater(const Job &job, qint64 size, const QDateTime &modified)
{
    // The open after unpacking may accept an update whose download reuses the package's name
    // within this second; what is at that path then is the new download, not the file that was
    // unpacked, and it is left to its own unpack.
    QTimer::singleShot(1000, this, [this, job, size, modified] {
        const QFileInfo now(job.packagePath);
        if (m_lastDownloadTo.value(job.packagePath) != job.download || now.size() != size ||
            now.lastModified() != modified) {
            qDebug().noquote() << "Package" << job.packagePath
                               << "kept: a later download has taken its name";
            return;
        }
        const bool removed = QFile::remove(job.packagePath);
        qDebug() << "DEL ZIP FILE:::::" << removed;
        emit packageRemoved(job.packagePath, removed);
    });
}
