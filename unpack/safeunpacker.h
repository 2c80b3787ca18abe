#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

// Unpacks a ZIP package into a destination folder without ever leaving it half-written.
//
//   SafeUnpacker unpacker(packagePath, destination);
//   if (!unpacker.extract()) { ... unpacker.errorString() ... }   // nothing in place touched
//   // optional: look at unpacker.stagedPath("Model.exe") before committing
//   if (!unpacker.commit()) { ... }                                // everything undone
//
// extract() first reads the archive's directory without writing anything: entries that are
// symbolic or hard links, special files, absolute paths or paths with "..", entries the caller's
// check refuses, more entries than ServiceLimits::MaxPackageEntries, and a total unpacked size
// beyond the destination's free space less ServiceLimits::FreeSpaceReserveBytes fail the whole
// package there. Then it streams every entry (libarchive, CRCs checked, memory flat in the entry
// size) into a private staging folder inside the destination; an entry whose data runs beyond
// the size its headers give, and archives that are corrupt, truncated, encrypted, not ZIP or
// empty, fail too. commit() then moves the staged tree into the destination (see
// StagedTreeCommit): files of the same path are replaced, other files stay. The staging folder is
// removed when the unpacker is destroyed, whatever happened.
//
// Not thread-affine, but one object serves one package on one thread.
class SafeUnpacker
{
public:
    SafeUnpacker(const QString &archivePath, const QString &destination);
    ~SafeUnpacker();

    SafeUnpacker(const SafeUnpacker &) = delete;
    SafeUnpacker &operator=(const SafeUnpacker &) = delete;

    // Says why an entry (by its relative path with "/" separators, as it would be written) must
    // not be installed, or returns empty text to allow it. Runs before anything is written.
    using EntryCheck = std::function<QString(const QString &relativePath)>;
    void setEntryCheck(EntryCheck check) { m_entryCheck = std::move(check); }

    // Bytes the unpacked entries may take together. Unless set, extract() measures the
    // destination's file system: ServiceLimits::writableBytes().
    void setByteBudget(qint64 bytes) { m_byteBudget = bytes; }

    // Writes all entries into the staging folder. False on any refused or unreadable entry, any
    // write error and for an archive without entries; the staging folder is then already gone.
    bool extract();

    // Where an entry's relative path ("Model.exe", "data/a.bin") was staged, valid between a
    // successful extract() and commit(); empty before.
    QString stagedPath(const QString &relativePath) const;

    // Number of entries (files and folders) written by extract().
    int entryCount() const { return m_entryCount; }
    // Unpacked bytes the archive's directory announced, as found by extract().
    qint64 unpackedSize() const { return m_unpackedSize; }

    // Moves the staged tree into the destination; on false the destination is as before.
    // Only after a successful extract(); the staging folder is removed either way.
    bool commit();

    // Why the last step failed, for the debug output.
    QString errorString() const { return m_error; }

    // extract() then commit().
    static bool unpack(const QString &archivePath, const QString &destination,
                       QString *error = nullptr);

    // File-name prefix of staging folders inside a destination; nothing else may use it.
    static QString stagingPrefix();

private:
    bool fail(const QString &error);
    bool openArchive(struct archive *in);
    QString admit(struct archive_entry *entry, const QString &name, QString *relative) const;
    bool scanEntries(struct archive *in, qint64 budget);
    bool copyEntries(struct archive *in, struct archive *out);

    QString m_archivePath;
    QString m_destination;
    std::unique_ptr<QTemporaryDir> m_staging;
    QString m_contentRoot;
    int m_entryCount = 0;
    qint64 m_unpackedSize = 0;
    QString m_error;
    EntryCheck m_entryCheck;
    std::optional<qint64> m_byteBudget;
};
