#pragma once

class QLocale;

// The interface language a system locale asks for: 2 Chinese, 3 Spanish, 1 English for every
// other language (English is the fallback catalogue).
int languageCodeForLocale(const QLocale &locale);
