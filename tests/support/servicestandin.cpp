#include "tests/support/servicestandin.h"

#include "tests/support/testpaths.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTcpServer>

namespace {

// Certificate generation and interpreter start take well under a second; the margin is for
// loaded CI machines running tests in parallel.
constexpr int startTimeoutMs = 30000;

} // namespace

// Scans the headers in received order and stops at the first name match, so a repeated header
// yields only its first value; an empty value and an absent header look alike here, which
// hasHeader() tells apart.
QByteArray ServiceStandIn::Request::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return QByteArray();
}

bool ServiceStandIn::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ServiceStandIn::ServiceStandIn() = default;

// stop() ends the child server here; the state folder is removed only afterwards, because
// m_stateDir is declared first and so destroyed last.
ServiceStandIn::~ServiceStandIn()
{
    stop();
}

QString ServiceStandIn::scriptPath() const
{
    QString root = testpaths::sourceDir();
    if (root.isEmpty()) {
        // Started by hand outside CTest: this file lives in <root>/tests/support/.
        root = QFileInfo(QStringLiteral(__FILE__))
                   .absoluteDir()
                   .absoluteFilePath(QStringLiteral("../.."));
    }
    return QDir::cleanPath(root + QStringLiteral("/tools/service-standin/standin.py"));
}

bool ServiceStandIn::start(const QStringList &extraArguments)
{
    // A server from an earlier start is ended first, because m_process is reused and the port and
    // state folder are about to be replaced.
    stop();
    m_lastError.clear();
    m_faults = QJsonObject();
    // Replacing the pointer deletes the previous state folder with its content, faults and logs.
    m_stateDir = std::make_unique<QTemporaryDir>();
    if (!m_stateDir->isValid()) {
        m_lastError = QStringLiteral("no temporary folder: ") + m_stateDir->errorString();
        return false;
    }
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        m_lastError = QStringLiteral("python3 not found in PATH");
        return false;
    }
    const QString script = scriptPath();
    if (!QFileInfo::exists(script)) {
        m_lastError = QStringLiteral("stand-in script missing: ") + script;
        return false;
    }

    // Port 0 leaves the choice of a free port to the script, which reports it on stdout below.
    QStringList arguments{script, QStringLiteral("--port"), QStringLiteral("0"),
                          QStringLiteral("--state-dir"), m_stateDir->path()};
    if (m_tlsOffer == TlsOffer::Only12)
        arguments << QStringLiteral("--tls") << QStringLiteral("1.2");
    else if (m_tlsOffer == TlsOffer::Only13)
        arguments << QStringLiteral("--tls") << QStringLiteral("1.3");
    arguments += extraArguments;
    // Only stderr is forwarded to the test's own output; stdout stays in the pipe so the marker
    // line can be read from it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python, arguments);
    if (!m_process.waitForStarted(startTimeoutMs)) {
        m_lastError = QStringLiteral("stand-in did not start: ") + m_process.errorString();
        return false;
    }

    // The script prints "listening on 127.0.0.1:<port>" once its socket accepts connections.
    const QByteArray marker("listening on 127.0.0.1:");
    QByteArray output;
    QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            output += line + '\n';
            if (line.startsWith(marker)) {
                bool ok = false;
                const uint port = line.mid(marker.size()).toUInt(&ok);
                if (ok && port > 0 && port < 65536) {
                    m_port = quint16(port);
                    return true;
                }
            }
        }
        // A script that exits early ends the wait at once instead of running out the deadline.
        if (m_process.state() != QProcess::Running)
            break;
        // remainingTime() can already be 0 here; clamping to at least 1 ms keeps the wait short
        // but positive.
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    output += m_process.readAll();
    m_lastError = QStringLiteral("stand-in did not report its port; output: ") +
                  QString::fromLocal8Bit(output);
    stop();
    return false;
}

void ServiceStandIn::stop()
{
    // terminate() first, then kill() if the server has not ended within 5 s, waiting up to 5 s
    // more; port and state folder are left alone, so the logs stay readable after stop().
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool ServiceStandIn::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QString ServiceStandIn::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString ServiceStandIn::baseUrl() const
{
    return QStringLiteral("https://") + host() + QLatin1Char('/');
}

QString ServiceStandIn::url(const QString &path) const
{
    QString relative = path;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return baseUrl() + relative;
}

QString ServiceStandIn::stateDir() const
{
    // Empty before the first start(); the paths built on it below then begin at the file-system
    // root, e.g. "/certs/ca.pem".
    return m_stateDir ? m_stateDir->path() : QString();
}

QString ServiceStandIn::caBundlePath() const
{
    return stateDir() + QStringLiteral("/certs/ca.pem");
}

QString ServiceStandIn::contentDir() const
{
    return stateDir() + QStringLiteral("/content");
}

void ServiceStandIn::exportEnvironment() const
{
    // qputenv changes this process's environment, which children started afterwards inherit; call
    // it after start(), since both values depend on the port and state folder.
    qputenv("QUILLOMAT_SERVICE_HOST", host().toUtf8());
    qputenv("QUILLOMAT_EXTRA_CA", QFile::encodeName(caBundlePath()));
}

bool ServiceStandIn::putFile(const QString &relativePath, const QByteArray &data)
{
    QString relative = relativePath;
    // Leading slashes are dropped as in url(), so "/files/a.zip" and "files/a.zip" name the same
    // content file.
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    const QString target = contentDir() + QLatin1Char('/') + relative;
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        qWarning() << "stand-in: cannot create folder for" << target;
        return false;
    }
    // QSaveFile writes beside the target and renames on commit(), so the server never serves a
    // half-written file; a short write also counts as failure.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        qWarning() << "stand-in: cannot write" << target << file.errorString();
        return false;
    }
    return true;
}

bool ServiceStandIn::putCatalogue(const QByteArray &json, const QString &langMark)
{
    // An empty mark gives "catalogue.json"; the mark "de" gives "catalogue-de.json".
    const QString name = langMark.isEmpty() ? QStringLiteral("catalogue.json")
                                            : QStringLiteral("catalogue-%1.json").arg(langMark);
    return putFile(name, json);
}

bool ServiceStandIn::putCatalogue(const QJsonObject &catalogue, const QString &langMark)
{
    return putCatalogue(QJsonDocument(catalogue).toJson(QJsonDocument::Compact), langMark);
}

bool ServiceStandIn::writeFaults()
{
    // Replaced atomically: the server re-reads this file on every request.
    QSaveFile file(stateDir() + QStringLiteral("/faults.json"));
    // The whole map goes out each time, so the file always holds every current rule keyed by path;
    // callers ignore the result, so a failed write shows only as the warning.
    const QByteArray json = QJsonDocument(m_faults).toJson(QJsonDocument::Compact);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        qWarning() << "stand-in: cannot write faults" << file.errorString();
        return false;
    }
    return true;
}

void ServiceStandIn::setFault(const QString &path, const QJsonObject &fault)
{
    // insert() replaces an earlier rule for the same path, so each path carries at most one fault.
    m_faults.insert(path, fault);
    writeFaults();
}

void ServiceStandIn::clearFault(const QString &path)
{
    m_faults.remove(path);
    writeFaults();
}

void ServiceStandIn::clearFaults()
{
    m_faults = QJsonObject();
    writeFaults();
}

void ServiceStandIn::setStatus(const QString &path, int status)
{
    setFault(path, {{QStringLiteral("mode"), QStringLiteral("status")},
                    {QStringLiteral("status"), status}});
}

void ServiceStandIn::setRedirect(const QString &path, const QString &location, int status)
{
    setFault(path, {{QStringLiteral("mode"), QStringLiteral("redirect")},
                    {QStringLiteral("location"), location},
                    {QStringLiteral("status"), status}});
}

void ServiceStandIn::setNoContentLength(const QString &path, int fillerSize)
{
    setFault(path, {{QStringLiteral("mode"), QStringLiteral("no-length")},
                    {QStringLiteral("size"), fillerSize}});
}

void ServiceStandIn::setEndless(const QString &path, qint64 announcedLength)
{
    QJsonObject fault{{QStringLiteral("mode"), QStringLiteral("endless")}};
    // Without a length the key is left out of the rule; JSON numbers are doubles, exact for
    // lengths up to 2^53.
    if (announcedLength >= 0)
        fault.insert(QStringLiteral("length"), double(announcedLength));
    setFault(path, fault);
}

void ServiceStandIn::setStall(const QString &path, int after, qint64 announcedLength,
                              int fillerSize)
{
    QJsonObject fault{{QStringLiteral("mode"), QStringLiteral("stall")},
                      {QStringLiteral("after"), after},
                      {QStringLiteral("size"), fillerSize}};
    if (announcedLength >= 0)
        fault.insert(QStringLiteral("length"), double(announcedLength));
    setFault(path, fault);
}

void ServiceStandIn::setGzip(const QString &path, qint64 size)
{
    setFault(path, {{QStringLiteral("mode"), QStringLiteral("gzip")},
                    {QStringLiteral("size"), double(size)}});
}

void ServiceStandIn::setCutAfter(const QString &path, int bytes, int fillerSize)
{
    setFault(path, {{QStringLiteral("mode"), QStringLiteral("cut")},
                    {QStringLiteral("after"), bytes},
                    {QStringLiteral("size"), fillerSize}});
}

void ServiceStandIn::setSlow(const QString &path, int chunkBytes, int intervalMs, int fillerSize)
{
    setFault(path, {{QStringLiteral("mode"), QStringLiteral("slow")},
                    {QStringLiteral("chunk"), chunkBytes},
                    {QStringLiteral("interval"), intervalMs / 1000.0},
                    {QStringLiteral("size"), fillerSize}});
}

void ServiceStandIn::setHtml(const QString &path)
{
    setFault(path, {{QStringLiteral("mode"), QStringLiteral("html")}});
}

void ServiceStandIn::setEmptyJson(const QString &path)
{
    setFault(path, {{QStringLiteral("mode"), QStringLiteral("empty-json")}});
}

void ServiceStandIn::setBody(const QString &path, int status, const QByteArray &contentType,
                             const QByteArray &body)
{
    setFault(path, {{QStringLiteral("mode"), QStringLiteral("body")},
                    {QStringLiteral("status"), status},
                    {QStringLiteral("contentType"), QString::fromUtf8(contentType)},
                    {QStringLiteral("body"), QString::fromUtf8(body)}});
}

void ServiceStandIn::setDrop(const QString &path)
{
    setFault(path, {{QStringLiteral("mode"), QStringLiteral("drop")}});
}

QList<ServiceStandIn::Request> ServiceStandIn::requests() const
{
    QList<Request> result;
    QFile file(stateDir() + QStringLiteral("/requests.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return result; // nothing received yet
    // The whole log is parsed again on every call; blank lines and lines that do not parse to a
    // non-empty object are skipped.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        // A line being written at this very moment may be incomplete; it is read next time.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty())
            continue;
        Request request;
        request.method = object.value(QStringLiteral("method")).toString().toUtf8();
        request.tls = object.value(QStringLiteral("tls")).toString().toUtf8();
        request.target = object.value(QStringLiteral("target")).toString().toUtf8();
        request.path = object.value(QStringLiteral("path")).toString().toUtf8();
        request.query = object.value(QStringLiteral("query")).toString().toUtf8();
        // The body is logged as hex so binary bodies come back byte for byte, e.g. "6869" gives
        // "hi".
        request.body =
            QByteArray::fromHex(object.value(QStringLiteral("bodyHex")).toString().toLatin1());
        const QJsonArray headers = object.value(QStringLiteral("headers")).toArray();
        for (const QJsonValue &header : headers) {
            // Each header is a [name, value] pair; order and repeated names are kept, and a
            // malformed entry yields an empty name or value.
            const QJsonArray pair = header.toArray();
            request.headers.append(
                {pair.at(0).toString().toUtf8(), pair.at(1).toString().toUtf8()});
        }
        result.append(request);
    }
    return result;
}

QList<ServiceStandIn::Request> ServiceStandIn::requestsTo(const QString &path) const
{
    QList<Request> result;
    const QByteArray wanted = path.toUtf8();
    const QList<Request> all = requests();
    for (const Request &request : all) {
        // Exact byte comparison with the undecoded path, query excluded: a request to
        // "/files/a.zip?x=1" matches "/files/a.zip", one to "/files/a%2Ezip" does not.
        if (request.path == wanted)
            result.append(request);
    }
    return result;
}

void ServiceStandIn::clearRequests()
{
    // Until the server writes the log anew, requests() finds no file and returns an empty list.
    QFile::remove(stateDir() + QStringLiteral("/requests.jsonl"));
}

QStringList ServiceStandIn::tlsFailures() const
{
    QStringList reasons;
    QFile file(stateDir() + QStringLiteral("/tls-failures.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return reasons; // none so far
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // A line being written at this very moment may be incomplete; it is read next time.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!object.isEmpty())
            reasons << object.value(QStringLiteral("reason")).toString();
    }
    return reasons;
}

QByteArray ServiceStandIn::filler(int size)
{
    QByteArray data;
    data.resize(size);
    // Byte i is i mod 256, so filler(258) runs 0x00..0xFF and then 0x00, 0x01; size 0 gives an
    // empty array.
    for (int i = 0; i < size; ++i)
        data[i] = char(i % 256);
    return data;
}

QString ServiceStandIn::closedPortHost()
{
    // Bind a free port and let it go again: nothing listens there afterwards.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return QString();
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}
