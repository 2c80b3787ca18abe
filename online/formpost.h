#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

// A blocking form POST to the service, as its download logs are sent: Content-Type
// "application/x-www-form-urlencoded", the body as given, TLS as every service request. Waits in
// a nested event loop that holds back user input, so timers and paints go on meanwhile.
namespace FormPost {

struct Outcome
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorName;   // the error's enumerator name, e.g. "ConnectionRefusedError"
    QString errorString; // the reply's own description
    QByteArray body;     // the reply body, whatever the status
};

Outcome post(const QString &address, const QByteArray &body);

} // namespace FormPost
