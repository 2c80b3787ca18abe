#include "tools/appmsg/utf8arguments.h"

// The launcher and the model applications run in UTF-8 locales: the bytes are the text.
std::vector<std::string> utf8Arguments(int argc, char *argv[])
{
    return std::vector<std::string>(argv, argv + argc);
}
