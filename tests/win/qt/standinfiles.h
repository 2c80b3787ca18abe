#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The service stand-in as a Windows test sees it: a Linux program started by the wrapper around
// the test, reached through its state folder (named by QUILLOMAT_STANDIN_DIR as a Windows path):
// the content it serves and the requests it recorded.
namespace standinfiles {

// The state folder; empty when the wrapper did not name one.
QString stateFolder();

// Writes a file under the served content folder, parents created.
bool putFile(const QString &relativePath, const QByteArray &data);

// "https://<QUILLOMAT_SERVICE_HOST>/" followed by path (without its leading "/").
QString url(const QString &path);

// The recorded requests, one object each ("method", "path", "tls", "body", ...), in order.
QList<QJsonObject> requests();
QList<QJsonObject> requestsTo(const QString &path);

} // namespace standinfiles
