// libFuzzer target for the catalogue reply: the input is the body of a reply that arrived without a
// transfer error, handed to the service client exactly as the network would hand it. Whatever the
// bytes, the client must neither crash nor read out of bounds, must announce the catalogue
// (loadOver) once exactly when the top-level object has "data", and must then hold the model
// list of that reply and nothing else.

#include "online/checkupgrade.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

class CatalogueProbe : public CheckUpgrade
{
public:
    CatalogueProbe()
    {
        connect(this, &CheckUpgrade::loadOver, this, [this] { ++m_loadOverCount; });
    }

    void feed(const QByteArray &body) { handleCatalogueBody(body); }
    int loadOverCount() const { return m_loadOverCount; }

private:
    int m_loadOverCount = 0;
};

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    Q_UNUSED(silenced);

    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<int>(size));
    CatalogueProbe client;
    client.feed(body);

    // What the reply says, read independently of the client.
    const QJsonObject top = QJsonDocument::fromJson(body).object();
    const bool hasData = top.contains(QLatin1String("data"));
    const QJsonValue macList =
        top.value(QLatin1String("data")).toObject().value(QLatin1String("macList"));

    if (client.m_hasData != hasData)
        std::abort();
    if (client.loadOverCount() != (hasData ? 1 : 0))
        std::abort();
    if (client.macList() != (macList.isArray() ? macList.toArray() : QJsonArray()))
        std::abort();
    return 0;
}
