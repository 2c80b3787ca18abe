#include "device/modellist.h"

#include <mutex>

std::mutex ModelList::s_Lock;
QVector<ModelList::Record> ModelList::s_Records;

ModelList::Record ModelList::Record::fromEntry(const QJsonObject &entry)
{
    Record record;
    record.macName = entry.value(QStringLiteral("macName")).toString();
    record.mcuVersion = entry.value(QStringLiteral("mcuVersion")).toString();
    record.pcUrl = entry.value(QStringLiteral("pcUrl")).toString();
    record.entry = entry;
    return record;
}

void ModelList::Replace(const QVector<Record> &records)
{
    std::lock_guard<std::mutex> locker(s_Lock);
    s_Records = records;
}

void ModelList::Clear()
{
    std::lock_guard<std::mutex> locker(s_Lock);
    s_Records.clear();
}

QVector<ModelList::Record> ModelList::Snapshot()
{
    std::lock_guard<std::mutex> locker(s_Lock);
    return s_Records;
}

int ModelList::Count()
{
    std::lock_guard<std::mutex> locker(s_Lock);
    return s_Records.size();
}

ModelList::Record ModelList::At(int index)
{
    std::lock_guard<std::mutex> locker(s_Lock);
    if (index < 0 || index >= s_Records.size())
        return Record();
    return s_Records.at(index);
}
