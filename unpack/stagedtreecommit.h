#pragma once

#include <QString>

#include <filesystem>
#include <vector>

// Moves a fully written tree from a staging folder into its destination, replacing files of the
// same relative path and keeping every other file of the destination. Folders are merged;
// files are renamed over their old copies, so an old program stays in place until the new one
// takes its name in one step. If any move fails, everything done so far is undone: replaced
// files come back from hard links (or copies) kept in the backup folder, new files and folders
// are removed. Staging, backup and destination must be on one file system (the staging folder
// lives inside the destination for that reason).
//
// A process killed in the middle (a power cut, a kill) would leave the destination half old and
// half new: before the first move, the whole list of moves is written to a journal in the
// destination, and recover() run at the next start finishes the moves (or finishes undoing them,
// when the kill came during an undo). Every step of either direction can be repeated, so a kill
// during the recovery is recovered the same way.
class StagedTreeCommit
{
public:
    StagedTreeCommit(const QString &stagedRoot, const QString &destinationRoot,
                     const QString &backupRoot);

    // True when the whole tree is in place. On false the destination is as it was before (as far
    // as the file system allows an undo) and errorString() says what failed.
    bool run();
    QString errorString() const { return m_error; }

    // The journal a commit into `destinationRoot` keeps while it runs.
    static QString journalPath(const QString &destinationRoot);

    // Completes or undoes a commit into `destinationRoot` that was interrupted, as its journal
    // says, then removes the journal, the staged tree and the backups. True when there was
    // nothing to do or the destination is whole again; *what says what was done or went wrong.
    static bool recover(const QString &destinationRoot, QString *what = nullptr);

private:
    struct Step
    {
        std::filesystem::path from;   // the staged file or folder
        std::filesystem::path target; // where it goes
        std::filesystem::path backup; // empty when nothing stood at the target before
        bool folder = false;          // a whole new folder, moved in one rename
    };
    enum class Direction
    {
        Forward,
        Back
    };

    bool plan(const std::filesystem::path &from, const std::filesystem::path &to);
    bool writeJournal(Direction direction);
    bool apply(const Step &step);
    bool fail(const QString &what, const std::filesystem::path &path, const std::error_code &ec);
    static bool finish(const std::vector<Step> &steps, Direction direction, QString *error);

    std::filesystem::path m_staged;
    std::filesystem::path m_destination;
    std::filesystem::path m_backup;
    std::vector<Step> m_steps;
    QString m_error;
};
