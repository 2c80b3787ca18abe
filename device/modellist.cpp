/*
 * Keeps one process-wide model list behind a single mutex. Writers replace or clear it whole and
 * readers get copies, so a reader never sees a partly rebuilt list.
 */
#include "device/modellist.h"

#include <mutex>

std::mutex ModelList::s_Lock;
QVector<ModelList::Record> ModelList::s_Records;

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
    // Count() and At() take the lock separately, so an index taken from an earlier Count() can be
    // out of range after a Replace(); it gives an empty record instead.
    if (index < 0 || index >= s_Records.size())
        return Record();
    return s_Records.at(index);
}
