// quillomat-appmsg: sends one application message to a running launcher, as a model application
// does, for scripts and for trying the protocol by hand:
//   quillomat-appmsg "Quillomat（V1.0.0）" "<token>__MR__close"
#include "platform/appmessageclient.h"
#include "tools/appmsg/utf8arguments.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    const std::vector<std::string> arguments = utf8Arguments(argc, argv);
    if (arguments.size() != 3 || arguments[1] == "--help") {
        std::fprintf(stderr,
                     "Usage: quillomat-appmsg LAUNCHER_TITLE TEXT\n"
                     "Sends TEXT (UTF-8, at most %zu bytes) to the launcher whose window title is\n"
                     "LAUNCHER_TITLE, the first argument a model application receives.\n"
                     "Commands: TOKEN__MR__close, TOKEN__MR__not_support_model.\n",
                     appmessage::maxMessageBytes);
        return 2;
    }
    std::string error;
    if (!appmessage::sendToLauncher(arguments[1], arguments[2], &error)) {
        std::fprintf(stderr, "quillomat-appmsg: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
