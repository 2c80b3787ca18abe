#pragma once

#include <string>
#include <vector>

// The program's arguments as UTF-8 text, whatever form the system hands them over in.
std::vector<std::string> utf8Arguments(int argc, char *argv[]);
