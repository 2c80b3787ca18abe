/*
 * Sends one form POST and blocks until it ends, then gathers the error code, the error's
 * enumerator name, the reply's description and the body into an Outcome. The request is limited to
 * the TlsV1_2 protocol setting, and a redirect is not followed: the first answer is the one
 * returned.
 */
#include "online/formpost.h"

#include "online/tlstrust.h"

#include <QDebug>
#include <QEventLoop>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslError>
#include <QUrl>

namespace FormPost {

Outcome post(const QString &address, const QByteArray &body)
{
    QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
    request.setSslConfiguration(TlsTrust::configuration(QSsl::TlsV1_2));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));

    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.post(request, body);
    // TLS errors are only logged, never ignored, so a failed verification still ends the reply
    // with an error.
    QObject::connect(reply, &QNetworkReply::sslErrors, [reply](const QList<QSslError> &errors) {
        qWarning() << "TLS:" << reply->url().toDisplayString() << errors;
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);

    Outcome outcome;
    outcome.error = reply->error();
    if (outcome.error != QNetworkReply::NoError) {
        // valueToKey gives null for a code the enum does not name; the fallback keeps errorName
        // non-empty.
        const char *name =
            QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(outcome.error);
        outcome.errorName = QString::fromLatin1(name ? name : "UnknownNetworkError");
        outcome.errorString = reply->errorString();
    }
    // Read whatever the error, so a caller can still see a failing answer's body.
    outcome.body = reply->readAll();
    delete reply;
    return outcome;
}

} // namespace FormPost
