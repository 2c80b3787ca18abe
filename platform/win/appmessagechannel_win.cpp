#include "platform/appmessagechannel.h"

// On Windows a model application finds the launcher's window by its title and sends WM_COPYDATA;
// the main window's nativeEvent hands those texts on. There is no socket to listen on, so the
// channel only says it is ready.
AppMessageChannel::AppMessageChannel(QObject *parent) : QObject(parent) {}

AppMessageChannel::~AppMessageChannel() = default;

bool AppMessageChannel::listen(const QString &)
{
    return true;
}

void AppMessageChannel::close() {}

bool AppMessageChannel::isListening() const
{
    return true;
}

QString AppMessageChannel::errorString() const
{
    return QString();
}

QString AppMessageChannel::socketPath() const
{
    return QString();
}

void AppMessageChannel::acceptPending() {}

void AppMessageChannel::readFrom(QLocalSocket *) {}

void AppMessageChannel::finish(QLocalSocket *) {}
