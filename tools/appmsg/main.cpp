// quillomat-appmsg: sends one application message to a running launcher, as a model application
// does, for scripts and for trying the protocol by hand:
//   quillomat-appmsg "Quillomat（V1.0.0）" "<token>__MR__close"
#include "platform/appmessageclient.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char *argv[])
{
    if (argc != 3 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr,
                     "Usage: quillomat-appmsg LAUNCHER_TITLE TEXT\n"
                     "Sends TEXT (UTF-8, at most %zu bytes) to the launcher whose window title is\n"
                     "LAUNCHER_TITLE, the first argument a model application receives.\n"
                     "Commands: TOKEN__MR__close, TOKEN__MR__not_support_model.\n",
                     appmessage::maxMessageBytes);
        return 2;
    }
    std::string error;
    if (!appmessage::sendToLauncher(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "quillomat-appmsg: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
