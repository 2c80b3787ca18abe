#pragma once

#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkRequest;

// The one client of the vendor's web service: asks for the catalogue of supported models, reports
// finished downloads and fetches small files. Lives on the GUI thread; every request has its own
// access manager. Blocking calls wait in a nested event loop that holds back mouse and keyboard
// input, so timers, replies and paints go on meanwhile.
class CheckUpgrade : public QObject
{
    Q_OBJECT
public:
    explicit CheckUpgrade(QObject *parent = nullptr);

    // True once a catalogue reply with "data" has been handled; never reset. The main window
    // falls back to its cached catalogue only while this is false and macList() is empty.
    bool m_hasData = false;

private:
    QJsonObject m_replyObj;
    QJsonArray m_macList;
    QString m_updaterPath;
    QJsonObject m_dataObj;
    // Delivers the updater start's outcome on the GUI thread; dies with the client, so an outcome
    // that arrives after the launcher closed reaches nothing.
    QFutureWatcher<bool> *m_updaterStart = nullptr;

public:
    // "https://" + service host + "/"; the host comes from QUILLOMAT_SERVICE_HOST in the
    // environment, else from the build setting of the same name.
    static QString serviceBaseAddress();

    // The catalogue query path for a product name and an interface language code.
    static QString catalogueQueryPath(const QString &productName, int languageCode);

    // Starts the catalogue exchange; loadOver follows unless the reply is unusable.
    void requestCatalogue();

    // Sends a GET for a service path (TLS 1.2) whose reply goes to the catalogue handler.
    // Always 0: the outcome arrives later.
    int sendGetRequest(const QString &path);

    QJsonArray macList() const;

    // Posts the download log for a finished package download; blocks until the service answered
    // or the transfer failed. A failure only reaches the debug output.
    void saveDownloadLog(const QString &macName, const QString &originVersion);

    // Fetches an absolute address into a file, blocking. 0 on HTTP 200 with the body written,
    // -1 for any other outcome (network error, HTTP error, redirect: redirects are not followed),
    // -2 when the body is above ServiceLimits::MaxCoverImageBytes or the file cannot be written
    // completely. The body goes to a file beside the destination and is renamed into place when
    // the fetch is over, so a -2 leaves nothing behind and a file already at the destination stays
    // as it was.
    int fetchToFile(const QString &urlText, const QString &filePath);

    // The update question's text for the launcher's catalogue entry: the "updateLog" element in
    // the interface language ("zh" for Chinese, "en" otherwise), else the default text.
    static QString updateLogText(const QJsonObject &entry);

    // The notice shown instead of the update question where the launcher's folder cannot be
    // written (a system package): names the offered version and the package manager.
    static QString packageManagerNotice(const QString &offeredVersion);

signals:
    // The updater is running; the launcher must close. Delivered on the GUI thread.
    void closeapp();
    void loadOver();

public slots:
    void onRequestError(QNetworkReply::NetworkError error);
    // Puts the updater copy in place and starts it on a pool thread with the request object;
    // returns at once.
    void Upgrade_Software_Func(QJsonObject m_dataObj);

protected:
    // The body of a catalogue reply that arrived without a transfer error, as the service sent
    // it. Separate from the transfer so that the reply handling can be driven without a network
    // (the fuzz target does).
    void handleCatalogueBody(const QByteArray &body);

private:
    void capCatalogueReply(QNetworkReply *reply);
    void handleCatalogueReply(QNetworkReply *reply);
    void onCatalogueReply();
    void checkLauncherUpdate(const QJsonObject &launcherEntry);
    void onUpdaterStartFinished();
};
