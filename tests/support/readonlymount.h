#pragma once

#include <QProcess>
#include <QString>

// A folder made read-only for everyone, root included, by a read-only bind mount over itself;
// undone when this goes. Needs the right to mount (root in a machine or a privileged container):
// ok() is false otherwise.
class ReadOnlyMount
{
public:
    explicit ReadOnlyMount(const QString &folder) : m_folder(folder)
    {
        m_ok = run({QStringLiteral("--bind"), folder, folder}) &&
               run({QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), folder});
    }
    ~ReadOnlyMount() { QProcess::execute(QStringLiteral("umount"), {m_folder}); }
    ReadOnlyMount(const ReadOnlyMount &) = delete;
    ReadOnlyMount &operator=(const ReadOnlyMount &) = delete;
    bool ok() const { return m_ok; }

private:
    static bool run(const QStringList &arguments)
    {
        return QProcess::execute(QStringLiteral("mount"), arguments) == 0;
    }
    QString m_folder;
    bool m_ok = false;
};
