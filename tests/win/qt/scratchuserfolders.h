#pragma once

#include <QString>

// A wine prefix links the user's documents and download folders to the Linux user's own: the
// tests point them at folders below `root` first (in the prefix's registry, which the system
// reads afresh for every look-up). False with *why when the toolkit does not see them there.
bool redirectUserFolders(const QString &root, QString *why);
