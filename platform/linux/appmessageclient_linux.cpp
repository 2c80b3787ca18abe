#include "platform/appmessageclient.h"

#include "platform/linux/appmessagefolder.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace appmessage {

namespace {

bool fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool sendToLauncher(const std::string &launcherTitle, const std::string &payload,
                    std::string *error)
{
    if (payload.size() > maxMessageBytes)
        return fail(error, "message of " + std::to_string(payload.size()) +
                               " bytes; a launcher reads at most " +
                               std::to_string(maxMessageBytes));
    std::string path;
    if (!socketPath(launcherTitle, false, &path, error))
        return false;

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(error, std::string("socket: ") + std::strerror(errno));
    // A launcher gives up on a message after two seconds; so does the sender.
    const timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const std::string reason = std::strerror(errno);
        close(fd);
        return fail(error, "no launcher listens on " + path + ": " + reason);
    }
    std::size_t sent = 0;
    while (sent < payload.size()) {
        // MSG_NOSIGNAL: a launcher that went away must not kill the sender with SIGPIPE.
        const ssize_t n = send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::string reason = std::strerror(errno);
            close(fd);
            return fail(error, "sending to " + path + " failed: " + reason);
        }
        sent += std::size_t(n);
    }
    // Closing ends the message: the launcher reads until the sender closes.
    close(fd);
    return true;
}

} // namespace appmessage
