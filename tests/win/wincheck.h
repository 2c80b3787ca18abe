/*
 * Collects named test cases, runs them in order, and counts failed checks in one process-wide
 * counter that WCHECK and WCHECK_EQ raise through fail. A failed check does not stop its case.
 * runCases compares the counter before and after each case to decide PASS or FAIL. The show
 * overloads render values for failure messages and escape unprintable characters. The result of
 * runCases serves as the exit code: 0 when every case passed, else 1.
 */
#pragma once

// A small test harness for the Qt-free Windows layer: QtTest is not available in the cross
// build. Each test program lists its cases; a failed check reports file, line and the values,
// and the case goes on so that one run shows every difference.

#include <windows.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace wincheck {

// name is printed on the RUN and PASS/FAIL lines; run holds the checks and reports through the
// macros, not through a return value.
struct Case
{
    const char *name;
    std::function<void()> run;
};

// A function-local static in an inline function gives all test sources one counter. It starts at 0
// and is never reset, so callers compare snapshots of it.
inline int &failures()
{
    static int count = 0;
    return count;
}

// The flush puts the line in the log before the rest of the case runs, even if the case later
// crashes.
inline void fail(const char *file, int line, const std::string &what)
{
    ++failures();
    std::printf("  FAIL %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stdout);
}

template <typename T> std::string show(const T &value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Printable ASCII other than quote and backslash is kept; every other byte becomes \xNN, so "a"
// followed by a newline shows as "a\x0A".
inline std::string show(const std::string &value)
{
    std::string shown = "\"";
    for (unsigned char c : value) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            shown += char(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            shown += escape;
        }
    }
    return shown + "\"";
}

inline std::string show(const std::wstring &value)
{
    std::string shown = "L\"";
    for (wchar_t c : value) {
        if (c >= 0x20 && c < 0x7F && c != L'"' && c != L'\\') {
            shown += char(c);
        } else {
            char escape[12];
            std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(c));
            shown += escape;
        }
    }
    return shown + "\"";
}

inline int runCases(const std::vector<Case> &cases)
{
    int failedCases = 0;
    for (const Case &testCase : cases) {
        const int before = failures();
        std::printf("RUN  %s\n", testCase.name);
        std::fflush(stdout);
        testCase.run();
        // A case passes only if none of its checks called fail: before 2 and after 2 passes, after
        // 3 fails.
        const bool passed = failures() == before;
        if (!passed)
            ++failedCases;
        std::printf("%s %s\n", passed ? "PASS" : "FAIL", testCase.name);
        std::fflush(stdout);
    }
    std::printf("%d cases, %d failed\n", int(cases.size()), failedCases);
    return failedCases == 0 ? 0 : 1;
}

// The folder of this test program, with a trailing backslash: the helper program and the saved
// samples are put beside it by the build.
inline std::wstring programFolder()
{
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(sizeof path / sizeof path[0]));
    std::wstring folder(path, length);
    // Keeps everything up to and including the last separator. When there is none, npos + 1 wraps
    // to 0 and the result is empty.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

} // namespace wincheck

#define WCHECK(condition)                                                                          \
    do {                                                                                           \
        if (!(condition))                                                                          \
            wincheck::fail(__FILE__, __LINE__, #condition);                                        \
    } while (0)

// Each argument is bound once to a reference, so expressions with side effects are evaluated once.
// The message carries both the source text and the shown values.
#define WCHECK_EQ(actual, expected)                                                                \
    do {                                                                                           \
        const auto &actualValue_ = (actual);                                                       \
        const auto &expectedValue_ = (expected);                                                   \
        if (!(actualValue_ == expectedValue_))                                                     \
            wincheck::fail(__FILE__, __LINE__,                                                     \
                           std::string(#actual " == " #expected ": got ") +                        \
                               wincheck::show(actualValue_) + ", expected " +                      \
                               wincheck::show(expectedValue_));                                    \
    } while (0)
