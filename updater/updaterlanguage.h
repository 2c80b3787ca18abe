#pragma once

#include <QLocale>
#include <QString>

// The updater's interface language, chosen once from the system locale: its texts are written in
// Chinese, and it carries English and Japanese catalogues.
namespace UpdaterLanguage {

// 0 Chinese (no catalogue), 1 English (every language without a catalogue of its own), 2 Japanese.
int codeForLocale(const QLocale &locale);

// ":/Language/QT_English.qm" for 1, ":/Language/QT_JP.qm" for 2, empty for 0.
QString cataloguePath(int code);

// Installs the catalogue for the code on the application; true for code 0 and when the
// catalogue loaded.
bool install(int code);

// What a second updater start shows before it ends.
QString refusalTitle(int code);
QString refusalText(int code);

} // namespace UpdaterLanguage
