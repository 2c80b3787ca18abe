#include "platform/win/native/tasklist.h"

#include "platform/win/native/wintext.h"

#include <algorithm>
#include <vector>

namespace winnative {
namespace {

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool isSeparatorLine(const std::string &line)
{
    return !line.empty() && line[0] == '=' && line.find_first_not_of("= ") == std::string::npos;
}

std::string trimmedRight(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

} // namespace

ConsoleResult runTasklist(DWORD timeoutMs)
{
    // The system's own tasklist, named by its full path: a bare name is looked up in the
    // program's folder and then in the current folder, which the launcher inherits from whoever
    // started it (a downloads folder, say); a tasklist.exe put there would run every few seconds.
    std::wstring folder(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(&folder[0], UINT(folder.size()));
    if (length == 0 || length >= folder.size()) {
        ConsoleResult result;
        result.error = length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
        return result;
    }
    folder.resize(length);
    // A run cut short by the limit keeps what it printed so far, like a late console would.
    return runConsoleCommand(L"\"" + folder + L"\\tasklist.exe\"", timeoutMs);
}

std::wstring tasklistImageNames(const std::string &output, UINT codePage,
                                const std::vector<DWORD> &leaveOut)
{
    const std::vector<std::string> lines = splitLines(output);
    size_t row = 0;
    while (row < lines.size() && !isSeparatorLine(lines[row]))
        ++row;
    if (row == lines.size())
        return fromCodePage(output, codePage);

    const std::string &rule = lines[row];
    const size_t nameWidth = rule.find(' ') == std::string::npos ? rule.size() : rule.find(' ');
    // The process id is the second column, right-aligned under its run of '='.
    const size_t idStart = rule.find('=', nameWidth);
    const size_t idEnd = idStart == std::string::npos ? std::string::npos : rule.find(' ', idStart);
    std::wstring names;
    for (++row; row < lines.size(); ++row) {
        const std::string name = trimmedRight(lines[row].substr(0, nameWidth));
        if (name.empty())
            continue;
        if (idStart != std::string::npos && idStart < lines[row].size()) {
            const std::string idText = lines[row].substr(
                idStart, idEnd == std::string::npos ? std::string::npos : idEnd - idStart);
            unsigned long long id = 0;
            bool isNumber = false;
            for (char c : idText) {
                if (c == ' ' && !isNumber)
                    continue;
                isNumber = c >= '0' && c <= '9' && id <= 0xFFFFFFFFull;
                if (!isNumber)
                    break;
                id = id * 10 + unsigned(c - '0');
            }
            if (isNumber &&
                std::find(leaveOut.begin(), leaveOut.end(), DWORD(id)) != leaveOut.end() &&
                id <= 0xFFFFFFFFull)
                continue;
        }
        names += fromCodePage(name, codePage);
        names += L'\n';
    }
    return names;
}

} // namespace winnative
