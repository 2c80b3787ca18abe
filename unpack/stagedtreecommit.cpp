#include "unpack/stagedtreecommit.h"

#include "unpack/testpause.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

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

QString errorText(const std::error_code &ec)
{
    return QString::fromLocal8Bit(ec.message().c_str());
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

// The destination as the file system names it, so that paths below it compare as text.
fs::path normalRoot(const QString &text)
{
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(toPath(text), ec);
    return ec ? toPath(text).lexically_normal() : root;
}

// A path below the root, written relative to it; empty when it does not lie below it.
QString below(const fs::path &root, const fs::path &path)
{
    const fs::path relative = path.lexically_normal().lexically_relative(root);
    if (relative.empty() || relative.is_absolute() || *relative.begin() == fs::path(".."))
        return QString();
    return toText(relative);
}

// The journal is a file in a folder of the user's: whatever it says, it may only name paths
// below the destination.
bool resolve(const fs::path &root, const QString &relative, fs::path *path)
{
    const fs::path candidate = toPath(relative);
    if (relative.isEmpty() || candidate.is_absolute() || candidate.has_root_name())
        return false;
    for (const fs::path &part : candidate) {
        if (part == fs::path("..") || part == fs::path("."))
            return false;
    }
    *path = root / candidate;
    return true;
}

bool isPresent(const fs::path &path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

} // namespace

StagedTreeCommit::StagedTreeCommit(const QString &stagedRoot, const QString &destinationRoot,
                                   const QString &backupRoot)
    : m_staged(normalRoot(stagedRoot)), m_destination(normalRoot(destinationRoot)),
      m_backup(normalRoot(backupRoot))
{
}

QString StagedTreeCommit::journalPath(const QString &destinationRoot)
{
    return destinationRoot + QStringLiteral("/.quillomat-commit-journal");
}

bool StagedTreeCommit::run()
{
    m_steps.clear();
    m_error.clear();
    if (below(m_destination, m_staged).isEmpty() || below(m_destination, m_backup).isEmpty())
        return fail(QStringLiteral("the staged tree and the backups must lie inside the "
                                   "destination"),
                    m_staged, std::make_error_code(std::errc::invalid_argument));
    // Every conflict is found before anything is touched.
    if (!plan(m_staged, m_destination))
        return false;
    std::error_code ec;
    fs::create_directories(m_backup, ec);
    if (ec)
        return fail(QStringLiteral("cannot create the backup folder"), m_backup, ec);
    if (!writeJournal(Direction::Forward))
        return false;
    TestPause::at("commit-journal");

    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        if (!apply(m_steps[i])) {
            const QString reason = m_error;
            // Recorded before the undo starts, so that a kill during it is undone too, not
            // finished.
            if (!writeJournal(Direction::Back))
                qWarning() << "the journal could not record the undo; an interrupted undo would "
                              "be finished instead";
            QString undoError;
            if (!finish(m_steps, Direction::Back, &undoError))
                qWarning().noquote() << "Unpack roll-back incomplete:" << undoError;
            QFile::remove(journalPath(toText(m_destination)));
            m_error = reason;
            return false;
        }
        TestPause::at(
            QByteArray("commit-step-" + QByteArray::number(qulonglong(i + 1))).constData());
    }
    TestPause::at("commit-done");
    if (!QFile::remove(journalPath(toText(m_destination))))
        qWarning() << "cannot remove the commit journal in" << toText(m_destination);
    return true;
}

bool StagedTreeCommit::plan(const fs::path &from, const fs::path &to)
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
                m_steps.push_back({entry.path(), target, {}, true});
            } else if (fs::is_directory(present)) {
                // A symbolic link to a folder is not a folder here: merging through it would
                // write outside the destination.
                if (!plan(entry.path(), target))
                    return false;
            } else {
                return fail(QStringLiteral("a file stands where the package has a folder"), target,
                            std::make_error_code(std::errc::not_a_directory));
            }
        } else if (fs::is_regular_file(staged)) {
            if (present.type() == fs::file_type::directory)
                return fail(QStringLiteral("a folder stands where the package has a file"), target,
                            std::make_error_code(std::errc::is_a_directory));
            fs::path backup;
            if (present.type() != fs::file_type::not_found)
                backup = m_backup / std::to_string(m_steps.size() + 1);
            m_steps.push_back({entry.path(), target, backup, false});
        } else {
            return fail(QStringLiteral("staged entry is neither file nor folder"), entry.path(),
                        std::make_error_code(std::errc::invalid_argument));
        }
    }
    return true;
}

bool StagedTreeCommit::writeJournal(Direction direction)
{
    QJsonArray steps;
    for (const Step &step : m_steps) {
        QJsonObject entry{{QStringLiteral("from"), below(m_destination, step.from)},
                          {QStringLiteral("to"), below(m_destination, step.target)}};
        if (!step.backup.empty())
            entry.insert(QStringLiteral("backup"), below(m_destination, step.backup));
        if (step.folder)
            entry.insert(QStringLiteral("folder"), true);
        steps.append(entry);
    }
    const QJsonObject journal{{QStringLiteral("direction"), direction == Direction::Forward
                                                                ? QStringLiteral("forward")
                                                                : QStringLiteral("back")},
                              {QStringLiteral("staged"), below(m_destination, m_staged)},
                              {QStringLiteral("backups"), below(m_destination, m_backup)},
                              {QStringLiteral("steps"), steps}};
    // Written whole or not at all: a journal cut short would be worse than none.
    QSaveFile file(journalPath(toText(m_destination)));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(journal).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        m_error = QStringLiteral("cannot write the commit journal %1: %2")
                      .arg(file.fileName(), file.errorString());
        qWarning().noquote() << "Unpack commit failed:" << m_error;
        return false;
    }
    return true;
}

bool StagedTreeCommit::apply(const Step &step)
{
    std::error_code ec;
    if (!step.backup.empty()) {
        // A second name for the old file keeps it whole for an undo while the rename below
        // swaps the new one in; there is no moment without a file at the target.
        fs::create_hard_link(step.target, step.backup, ec);
        if (ec) {
            ec.clear();
            fs::copy(step.target, step.backup, fs::copy_options::copy_symlinks, ec);
            if (ec)
                return fail(QStringLiteral("cannot keep a copy of the old file"), step.target, ec);
        }
    }
    fs::rename(step.from, step.target, ec);
    if (ec)
        return fail(step.folder ? QStringLiteral("cannot move the folder into place")
                                : QStringLiteral("cannot move the file into place"),
                    step.target, ec);
    return true;
}

// Both directions look at what is there before each move, so they can be run again after a
// kill and go on where the last run stopped.
bool StagedTreeCommit::finish(const std::vector<Step> &steps, Direction direction, QString *error)
{
    bool whole = true;
    const auto note = [&](const QString &what, const fs::path &path, const std::error_code &ec) {
        whole = false;
        const QString line = QStringLiteral("%1: %2 (%3)").arg(what, toText(path), errorText(ec));
        *error += (error->isEmpty() ? QString() : QStringLiteral("; ")) + line;
    };
    if (direction == Direction::Forward) {
        for (const Step &step : steps) {
            if (!isPresent(step.from))
                continue; // moved before the interruption
            std::error_code ec;
            if (step.folder && isPresent(step.target)) {
                note(QStringLiteral("a folder is in the way"), step.target,
                     std::make_error_code(std::errc::file_exists));
                continue;
            }
            fs::rename(step.from, step.target, ec);
            if (ec)
                note(QStringLiteral("cannot move into place"), step.target, ec);
        }
        return whole;
    }
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        std::error_code ec;
        if (!it->backup.empty()) {
            if (isPresent(it->backup)) {
                fs::rename(it->backup, it->target, ec);
                if (ec)
                    note(QStringLiteral("cannot restore"), it->target, ec);
            }
        } else if (!isPresent(it->from) && isPresent(it->target)) {
            // Put there by the commit: the staged copy is gone because it was moved here.
            fs::remove_all(it->target, ec);
            if (ec)
                note(QStringLiteral("cannot remove"), it->target, ec);
        }
    }
    return whole;
}

bool StagedTreeCommit::recover(const QString &destinationRoot, QString *what)
{
    QString ignored;
    QString &report = what ? *what : ignored;
    report.clear();
    const fs::path root = normalRoot(destinationRoot);
    const QString path = journalPath(toText(root));
    QFile file(path);
    if (!file.exists())
        return true;
    // A journal lists a few entries per file of a package; far beyond that is not ours.
    constexpr qint64 maxJournalBytes = 64 * 1024 * 1024;
    QJsonObject journal;
    if (file.open(QIODevice::ReadOnly) && file.size() <= maxJournalBytes)
        journal = QJsonDocument::fromJson(file.readAll()).object();
    file.close();

    const QString direction = journal.value(QLatin1String("direction")).toString();
    fs::path staged;
    fs::path backups;
    bool valid = (direction == QLatin1String("forward") || direction == QLatin1String("back")) &&
                 resolve(root, journal.value(QLatin1String("staged")).toString(), &staged) &&
                 resolve(root, journal.value(QLatin1String("backups")).toString(), &backups);
    std::vector<Step> steps;
    const QJsonArray list = journal.value(QLatin1String("steps")).toArray();
    for (int i = 0; valid && i < list.size(); ++i) {
        const QJsonObject entry = list.at(i).toObject();
        Step step;
        step.folder = entry.value(QLatin1String("folder")).toBool();
        valid = resolve(root, entry.value(QLatin1String("from")).toString(), &step.from) &&
                resolve(root, entry.value(QLatin1String("to")).toString(), &step.target) &&
                (!entry.contains(QLatin1String("backup")) ||
                 resolve(root, entry.value(QLatin1String("backup")).toString(), &step.backup));
        steps.push_back(step);
    }
    if (!valid) {
        // Nothing in it can be trusted to move files; the destination is left as it is.
        report = QStringLiteral("unreadable commit journal %1 left alone").arg(path);
        qWarning().noquote() << report;
        return false;
    }

    const Direction way =
        direction == QLatin1String("forward") ? Direction::Forward : Direction::Back;
    QString error;
    const bool whole = finish(steps, way, &error);
    if (!whole) {
        // Kept, so that the next start tries again.
        report =
            QStringLiteral("interrupted commit into %1 not recovered: %2").arg(toText(root), error);
        qWarning().noquote() << report;
        return false;
    }
    QFile::remove(path);
    std::error_code ec;
    fs::remove_all(staged, ec);
    fs::remove_all(backups, ec);
    report = QStringLiteral("interrupted commit into %1 %2")
                 .arg(toText(root), way == Direction::Forward ? QStringLiteral("completed")
                                                              : QStringLiteral("undone"));
    qWarning().noquote() << report;
    return true;
}

bool StagedTreeCommit::fail(const QString &what, const fs::path &path, const std::error_code &ec)
{
    m_error = QStringLiteral("%1: %2 (%3)").arg(what, toText(path), errorText(ec));
    qWarning().noquote() << "Unpack commit failed:" << m_error;
    return false;
}
