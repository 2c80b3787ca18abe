#pragma once

#include "tools/unitsim/simunit.h"

#include <QString>

// Reads a unit description from the command line: "VID:PID:VER:TEXT" (hexadecimal numbers) or
// just "TEXT" for a unit with the standard numbers 0483:5750:0200.
class SimUnitSpec
{
public:
    static bool parse(const QString &text, SimUnitConfig *config);
};
