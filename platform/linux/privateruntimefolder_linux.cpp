#include "platform/privateruntimefolder.h"

#include "platform/linux/appmessagefolder.h"

#include <QFile>

namespace platform {

// One choice for the launcher and for the Qt-free message client, so that a model application
// always finds the socket where the launcher listens.
QString privateRuntimeFolder(QString *whyNot)
{
    std::string folder;
    std::string error;
    if (!appmessage::socketFolder(true, &folder, &error)) {
        if (whyNot)
            *whyNot = QString::fromStdString(error);
        return QString();
    }
    return QFile::decodeName(QByteArray::fromStdString(folder));
}

} // namespace platform
