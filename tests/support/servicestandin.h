#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Runs tools/service-standin/standin.py as a real HTTPS server on a free loopback port, with a
// certificate authority and a state folder of its own, for tests that talk to the vendor service.
//
//   ServiceStandIn service;
//   QVERIFY2(service.start(), qPrintable(service.lastError()));
//   service.exportEnvironment();            // QUILLOMAT_SERVICE_HOST and QUILLOMAT_EXTRA_CA
//   service.putFile("files/a.zip", bytes);  // served as https://127.0.0.1:<port>/files/a.zip
//   service.setStatus("/files/a.zip", 404);
//   service.requestsTo("/files/a.zip");     // what the server received
class ServiceStandIn
{
public:
    // One request as the server received it.
    struct Request
    {
        QByteArray method;
        QByteArray tls;    // the TLS version the connection agreed on: "TLSv1.2", "TLSv1.3"
        QByteArray target; // request target as sent: path and query, percent-encoding kept
        QByteArray path;   // path part of the target, undecoded
        QByteArray query;  // query part of the target, undecoded, without "?"
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The first header of that name (letter case ignored); empty when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    // The TLS versions the server accepts; takes effect at the next start().
    enum class TlsOffer
    {
        Versions12And13,
        Only12,
        Only13
    };

    ServiceStandIn();
    ~ServiceStandIn();
    ServiceStandIn(const ServiceStandIn &) = delete;
    ServiceStandIn &operator=(const ServiceStandIn &) = delete;

    // Starts the server and waits until it listens. extraArguments go to the script, e.g.
    // {"--demo"} or {"--cert-names", "DNS:elsewhere.invalid"}. False with lastError() on failure.
    bool start(const QStringList &extraArguments = {});
    void setTlsOffer(TlsOffer offer) { m_tlsOffer = offer; }
    // Ends the server; later requests to its port are refused.
    void stop();
    bool isRunning() const;
    QString lastError() const { return m_lastError; }

    quint16 port() const { return m_port; }
    // "127.0.0.1:<port>", the form QUILLOMAT_SERVICE_HOST takes.
    QString host() const;
    // "https://127.0.0.1:<port>/"
    QString baseUrl() const;
    // baseUrl() followed by path, without doubling the "/".
    QString url(const QString &path) const;
    // PEM file of the certificate authority that signed the server certificate.
    QString caBundlePath() const;
    QString stateDir() const;
    QString contentDir() const;

    // Sets QUILLOMAT_SERVICE_HOST and QUILLOMAT_EXTRA_CA for this process.
    void exportEnvironment() const;

    // Writes a file under the content folder (parents created). "{{base}}" inside JSON and text
    // files is served as "https://127.0.0.1:<port>".
    bool putFile(const QString &relativePath, const QByteArray &data);
    // The catalogue answer; with a language mark only for queries carrying that "langMark".
    bool putCatalogue(const QByteArray &json, const QString &langMark = QString());
    bool putCatalogue(const QJsonObject &catalogue, const QString &langMark = QString());

    // Fault modes for one request path (undecoded, with its leading "/"). A fault object holds
    // "mode" and its parameters; see the script for the full list. Takes effect at the next
    // request.
    void setFault(const QString &path, const QJsonObject &fault);
    void clearFault(const QString &path);
    void clearFaults();
    void setStatus(const QString &path, int status);
    // location is sent as given: absolute ("{{base}}/x" names this server) or relative.
    void setRedirect(const QString &path, const QString &location, int status = 302);
    // Bodies below are the file at the path if it exists, else the given body, else
    // fillerSize bytes of a repeating 0..255 pattern.
    void setNoContentLength(const QString &path, int fillerSize = 65536);
    void setCutAfter(const QString &path, int bytes, int fillerSize = 65536);
    void setSlow(const QString &path, int chunkBytes, int intervalMs, int fillerSize = 65536);
    void setHtml(const QString &path);
    void setEmptyJson(const QString &path);
    void setBody(const QString &path, int status, const QByteArray &contentType,
                 const QByteArray &body);
    // Closes the connection without any answer.
    void setDrop(const QString &path);
    // A 200 whose body never ends; announcedLength < 0 sends no Content-Length.
    void setEndless(const QString &path, qint64 announcedLength = -1);
    // Announces announcedLength (< 0: the body's), sends `after` bytes of it, then nothing more.
    void setStall(const QString &path, int after, qint64 announcedLength = -1,
                  int fillerSize = 65536);
    // A gzip-encoded body announced at its compressed length that expands to `size` bytes.
    void setGzip(const QString &path, qint64 size);

    // Every request received so far, in arrival order.
    QList<Request> requests() const;
    QList<Request> requestsTo(const QString &path) const;
    void clearRequests();

    // Why each failed TLS handshake failed, in arrival order: OpenSSL's reason, e.g.
    // "UNSUPPORTED_PROTOCOL" for a client that offers no version the server accepts.
    QStringList tlsFailures() const;

    // The filler pattern the fault modes send, so tests can compare what arrived.
    static QByteArray filler(int size);
    // "127.0.0.1:<port>" of a port nothing listens on: connections are refused.
    static QString closedPortHost();

private:
    bool writeFaults();
    QString scriptPath() const;

    std::unique_ptr<QTemporaryDir> m_stateDir;
    QProcess m_process;
    quint16 m_port = 0;
    QJsonObject m_faults;
    TlsOffer m_tlsOffer = TlsOffer::Versions12And13;
    QString m_lastError;
};
