#include "unpack/stagedtreecommit.h"

#include <QDebug>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// UTF-8 on both sides: the form Qt's own file functions use on Linux, and lossless on Windows.
fs::path toPath(const QString &text)
{
    return fs::u8path(text.toUtf8().toStdString());
}

QString toText(const fs::path &path)
{
    return QString::fromStdString(path.u8string());
}

// Sorted so that a commit, and a failure half-way through it, always happen in the same order.
std::vector<fs::directory_entry> sortedEntries(const fs::path &folder, std::error_code &ec)
{
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry &a, const fs::directory_entry &b) {
                  return a.path().filename() < b.path().filename();
              });
    return entries;
}

} // namespace

StagedTreeCommit::StagedTreeCommit(const QString &stagedRoot, const QString &destinationRoot,
                                   const QString &backupRoot)
    : m_staged(toPath(stagedRoot)), m_destination(toPath(destinationRoot)),
      m_backup(toPath(backupRoot))
{
}

bool StagedTreeCommit::run()
{
    m_done.clear();
    m_error.clear();
    std::error_code ec;
    fs::create_directories(m_backup, ec);
    if (ec)
        return fail(QStringLiteral("cannot create the backup folder"), m_backup, ec);
    if (mergeFolder(m_staged, m_destination))
        return true;
    rollBack();
    return false;
}

bool StagedTreeCommit::mergeFolder(const fs::path &from, const fs::path &to)
{
    std::error_code ec;
    const auto entries = sortedEntries(from, ec);
    if (ec)
        return fail(QStringLiteral("cannot list the staged folder"), from, ec);
    for (const fs::directory_entry &entry : entries) {
        const fs::path target = to / entry.path().filename();
        const fs::file_status staged = entry.symlink_status(ec);
        if (ec)
            return fail(QStringLiteral("cannot inspect"), entry.path(), ec);
        const fs::file_status present = fs::symlink_status(target, ec);
        if (ec && present.type() != fs::file_type::not_found)
            return fail(QStringLiteral("cannot inspect"), target, ec);
        ec.clear();

        if (fs::is_directory(staged)) {
            if (present.type() == fs::file_type::not_found) {
                fs::rename(entry.path(), target, ec);
                if (ec)
                    return fail(QStringLiteral("cannot move the folder into place"), target, ec);
                m_done.push_back({target, {}});
            } else if (fs::is_directory(present)) {
                // A symbolic link to a folder is not a folder here: merging through it would
                // write outside the destination.
                if (!mergeFolder(entry.path(), target))
                    return false;
            } else {
                return fail(QStringLiteral("a file stands where the package has a folder"), target,
                            std::make_error_code(std::errc::not_a_directory));
            }
        } else if (fs::is_regular_file(staged)) {
            if (!placeFile(entry.path(), target))
                return false;
        } else {
            return fail(QStringLiteral("staged entry is neither file nor folder"), entry.path(),
                        std::make_error_code(std::errc::invalid_argument));
        }
    }
    return true;
}

bool StagedTreeCommit::placeFile(const fs::path &from, const fs::path &to)
{
    std::error_code ec;
    const fs::file_status present = fs::symlink_status(to, ec);
    fs::path backup;
    if (present.type() == fs::file_type::directory)
        return fail(QStringLiteral("a folder stands where the package has a file"), to,
                    std::make_error_code(std::errc::is_a_directory));
    if (present.type() != fs::file_type::not_found) {
        backup = m_backup / std::to_string(++m_backupCount);
        // A second name for the old file keeps it whole for an undo while the rename below
        // swaps the new one in; there is no moment without a file at the target.
        fs::create_hard_link(to, backup, ec);
        if (ec) {
            ec.clear();
            fs::copy(to, backup, fs::copy_options::copy_symlinks, ec);
            if (ec)
                return fail(QStringLiteral("cannot keep a copy of the old file"), to, ec);
        }
    }
    fs::rename(from, to, ec);
    if (ec)
        return fail(QStringLiteral("cannot move the file into place"), to, ec);
    m_done.push_back({to, backup});
    return true;
}

bool StagedTreeCommit::fail(const QString &what, const fs::path &path, const std::error_code &ec)
{
    m_error = QStringLiteral("%1: %2 (%3)")
                  .arg(what, toText(path), QString::fromLocal8Bit(ec.message().c_str()));
    qWarning().noquote() << "Unpack commit failed:" << m_error;
    return false;
}

void StagedTreeCommit::rollBack()
{
    for (auto it = m_done.rbegin(); it != m_done.rend(); ++it) {
        std::error_code ec;
        if (it->backup.empty())
            fs::remove_all(it->target, ec);
        else
            fs::rename(it->backup, it->target, ec);
        if (ec)
            qWarning().noquote() << "Unpack roll-back could not restore" << toText(it->target)
                                 << QString::fromLocal8Bit(ec.message().c_str());
    }
    m_done.clear();
}
