#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>
#include <mutex>

// The supported models, one record per catalogue entry in catalogue order (filled by whoever
// understands the catalogue). The list is rebuilt on
// the GUI thread while a communication worker may be reading it, so every access goes through the
// lock and readers work on a snapshot (an implicitly shared copy that never changes under them).
class ModelList
{
public:
    struct Record
    {
        QString macName;
        QString mcuVersion;
        QString pcUrl;
        QJsonObject entry;
    };

    static void Replace(const QVector<Record> &records);
    static void Clear();
    static QVector<Record> Snapshot();
    static int Count();
    // An empty record when the index is out of range.
    static Record At(int index);

private:
    static std::mutex s_Lock;
    static QVector<Record> s_Records;
};
