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
class StagedTreeCommit
{
public:
    StagedTreeCommit(const QString &stagedRoot, const QString &destinationRoot,
                     const QString &backupRoot);

    // True when the whole tree is in place. On false the destination is as it was before (as far
    // as the file system allows an undo) and errorString() says what failed.
    bool run();
    QString errorString() const { return m_error; }

private:
    struct Step
    {
        std::filesystem::path target;
        std::filesystem::path backup; // empty when nothing stood at the target before
    };

    bool mergeFolder(const std::filesystem::path &from, const std::filesystem::path &to);
    bool placeFile(const std::filesystem::path &from, const std::filesystem::path &to);
    bool fail(const QString &what, const std::filesystem::path &path, const std::error_code &ec);
    void rollBack();

    std::filesystem::path m_staged;
    std::filesystem::path m_destination;
    std::filesystem::path m_backup;
    std::vector<Step> m_done;
    int m_backupCount = 0;
    QString m_error;
};
