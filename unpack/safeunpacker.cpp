#include "unpack/safeunpacker.h"

#include "unpack/archiveentrypolicy.h"
#include "unpack/archivepath.h"
#include "unpack/stagedtreecommit.h"

#include "common/servicelimits.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

namespace {

// Large reads keep the per-call overhead of libarchive low for big packages; the buffer is the
// only memory that scales with the work, and it does not grow with the entry size.
constexpr size_t ReadBlockSize = 1 << 20;

QString archiveError(struct archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown libarchive error");
}

struct ArchiveReader
{
    struct archive *a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};

struct DiskWriter
{
    struct archive *a = archive_write_disk_new();
    ~DiskWriter() { archive_write_free(a); }
};

} // namespace

SafeUnpacker::SafeUnpacker(const QString &archivePath, const QString &destination)
    : m_archivePath(archivePath), m_destination(destination)
{
}

SafeUnpacker::~SafeUnpacker() = default;

QString SafeUnpacker::stagingPrefix()
{
    return QStringLiteral(".quillomat-staging-");
}

bool SafeUnpacker::fail(const QString &error)
{
    m_error = error;
    qWarning().noquote() << "Unpacking" << m_archivePath << "failed:" << error;
    m_staging.reset();
    m_contentRoot.clear();
    return false;
}

bool SafeUnpacker::extract()
{
    m_entryCount = 0;
    m_unpackedSize = 0;
    m_error.clear();
    m_staging.reset();
    m_contentRoot.clear();
    const qint64 budget =
        m_byteBudget ? *m_byteBudget : ServiceLimits::writableBytes(m_destination);

    // The whole directory is judged before the first byte is written, so that a package that
    // would fill the disk or write where it must not leaves no trace at all.
    {
        ArchiveReader in;
        if (!openArchive(in.a) || !scanEntries(in.a, budget))
            return false;
    }

    if (!QDir().mkpath(m_destination))
        return fail(QStringLiteral("cannot create the destination folder %1").arg(m_destination));
    m_staging = std::make_unique<QTemporaryDir>(m_destination + QLatin1Char('/') + stagingPrefix() +
                                                QStringLiteral("XXXXXX"));
    if (!m_staging->isValid())
        return fail(
            QStringLiteral("cannot create a staging folder: %1").arg(m_staging->errorString()));
    // Written paths are absolute, so the secure-symlink check of libarchive walks them from the
    // root: a symbolic link anywhere above the store (a linked documents folder, say) would fail
    // every package. The canonical form has none; below it, nothing but what we create.
    const QString stagingRoot = QFileInfo(m_staging->path()).canonicalFilePath();
    m_contentRoot = stagingRoot + QStringLiteral("/content");
    if (stagingRoot.isEmpty() || !QDir().mkdir(m_contentRoot))
        return fail(QStringLiteral("cannot prepare the staging folder"));

    ArchiveReader in;
    DiskWriter out;
    // Names are given to the disk writer as absolute paths below our canonical staging folder
    // (there is no base-folder setting short of changing the process's working folder). The
    // refusal of absolute and ".." names that ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS would make
    // is done on the archive's own names by ArchiveEntryPolicy before the prefix is added;
    // NODOTDOT and SYMLINKS check the final path once more.
    archive_write_disk_set_options(out.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                              ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    if (!openArchive(in.a) || !copyEntries(in.a, out.a))
        return false;
    if (archive_write_close(out.a) != ARCHIVE_OK)
        return fail(QStringLiteral("cannot finish writing: %1").arg(archiveError(out.a)));
    if (m_entryCount == 0)
        return fail(QStringLiteral("the archive holds no entries"));
    return true;
}

bool SafeUnpacker::openArchive(struct archive *in)
{
    // ZIP only: a package of any other format is a fault, not something to guess at. The
    // seekable reader works from the central directory, so an archive cut short (no directory
    // at its end) fails as a whole; the streaming reader would install the entries before the
    // cut and call it a package. The directory also gives every entry's size up front.
    archive_read_support_format_zip_seekable(in);
    if (ArchivePath::openForReading(in, m_archivePath, ReadBlockSize) != ARCHIVE_OK)
        return fail(QStringLiteral("cannot open the archive: %1").arg(archiveError(in)));
    return true;
}

QString SafeUnpacker::admit(struct archive_entry *entry, const QString &name,
                            QString *relative) const
{
    QString reason;
    *relative = ArchiveEntryPolicy::relativePath(name, &reason);
    if (relative->isEmpty() || !ArchiveEntryPolicy::isAllowedKind(entry, &reason))
        return reason;
    if (relative->startsWith(stagingPrefix()))
        return QStringLiteral("reserved name");
    return m_entryCheck ? m_entryCheck(*relative) : QString();
}

namespace {

QString entryName(struct archive_entry *entry)
{
    const char *utf8 = archive_entry_pathname_utf8(entry);
    const char *raw = utf8 ? utf8 : archive_entry_pathname(entry);
    return QString::fromUtf8(raw ? raw : "");
}

// What the directory says the entry unpacks to; folders take no room of their own here.
qint64 announcedSize(struct archive_entry *entry)
{
    if (archive_entry_filetype(entry) == AE_IFDIR || !archive_entry_size_is_set(entry))
        return 0;
    return qMax<qint64>(0, archive_entry_size(entry));
}

} // namespace

bool SafeUnpacker::scanEntries(struct archive *in, qint64 budget)
{
    qint64 entries = 0;
    qint64 total = 0;
    for (;;) {
        struct archive_entry *entry = nullptr;
        const int r = archive_read_next_header(in, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN)
            return fail(QStringLiteral("unreadable entry header: %1").arg(archiveError(in)));
        const QString name = entryName(entry);
        if (++entries > ServiceLimits::MaxPackageEntries)
            return fail(QStringLiteral("the archive holds more than %1 entries")
                            .arg(ServiceLimits::MaxPackageEntries));
        QString relative;
        const QString reason = admit(entry, name, &relative);
        if (!reason.isEmpty())
            return fail(QStringLiteral("refused entry \"%1\": %2").arg(name, reason));
        // The disk writer cuts every file at the size its header gives, so the sum of the
        // directory's sizes bounds what the whole package can write, even for an entry whose
        // data runs on beyond what it announced.
        const qint64 size = announcedSize(entry);
        if (size > budget - total)
            return fail(QStringLiteral("the archive unpacks to more than the %1 bytes its "
                                       "destination can take beyond the reserve (entry \"%2\")")
                            .arg(qMax<qint64>(budget, 0))
                            .arg(name));
        total += size;
    }
    m_unpackedSize = total;
    return true;
}

bool SafeUnpacker::copyEntries(struct archive *in, struct archive *out)
{
    for (;;) {
        struct archive_entry *entry = nullptr;
        int r = archive_read_next_header(in, &entry);
        if (r == ARCHIVE_EOF)
            return true;
        if (r < ARCHIVE_WARN)
            return fail(QStringLiteral("unreadable entry header: %1").arg(archiveError(in)));
        const QString name = entryName(entry);
        if (r == ARCHIVE_WARN)
            qDebug().noquote() << "Unpack: entry" << name
                               << "read with warning:" << archiveError(in);
        // Judged again: the scan and this pass read the same file, but nothing is written on
        // the strength of an earlier look alone.
        QString relative;
        const QString reason = admit(entry, name, &relative);
        if (!reason.isEmpty())
            return fail(QStringLiteral("refused entry \"%1\": %2").arg(name, reason));
        if (m_entryCount >= ServiceLimits::MaxPackageEntries)
            return fail(QStringLiteral("the archive holds more than %1 entries")
                            .arg(ServiceLimits::MaxPackageEntries));
        ArchivePath::setEntryPath(entry, m_contentRoot + QLatin1Char('/') + relative);
        // The owner must be able to read what was installed and to remove staged folders again;
        // set-id and sticky bits are never restored (no ARCHIVE_EXTRACT_PERM).
        const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
        archive_entry_set_perm(entry, archive_entry_perm(entry) | (folder ? 0700 : 0600));

        r = archive_write_header(out, entry);
        if (r < ARCHIVE_WARN)
            return fail(QStringLiteral("cannot create \"%1\": %2").arg(name, archiveError(out)));
        if (!folder) {
            for (;;) {
                const void *block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                r = archive_read_data_block(in, &block, &size, &offset);
                if (r == ARCHIVE_EOF)
                    break;
                // A bad CRC comes back as a warning at the entry's end: it is a corrupt package.
                if (r != ARCHIVE_OK)
                    return fail(
                        QStringLiteral("cannot read \"%1\": %2").arg(name, archiveError(in)));
                if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
                    return fail(
                        QStringLiteral("cannot write \"%1\": %2").arg(name, archiveError(out)));
            }
        }
        if (archive_write_finish_entry(out) != ARCHIVE_OK)
            return fail(QStringLiteral("cannot complete \"%1\": %2").arg(name, archiveError(out)));
        ++m_entryCount;
    }
}

QString SafeUnpacker::stagedPath(const QString &relativePath) const
{
    if (m_contentRoot.isEmpty())
        return QString();
    const QString relative = ArchiveEntryPolicy::relativePath(relativePath, nullptr);
    return relative.isEmpty() ? QString() : m_contentRoot + QLatin1Char('/') + relative;
}

bool SafeUnpacker::commit()
{
    if (m_contentRoot.isEmpty())
        return fail(QStringLiteral("nothing was extracted"));
    StagedTreeCommit step(m_contentRoot, m_destination,
                          QFileInfo(m_contentRoot).path() + QStringLiteral("/replaced"));
    const bool ok = step.run();
    if (!ok)
        return fail(step.errorString());
    m_staging.reset();
    m_contentRoot.clear();
    return true;
}

bool SafeUnpacker::unpack(const QString &archivePath, const QString &destination, QString *error)
{
    SafeUnpacker unpacker(archivePath, destination);
    const bool ok = unpacker.extract() && unpacker.commit();
    if (error)
        *error = unpacker.errorString();
    return ok;
}
