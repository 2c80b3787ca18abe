#pragma once

#include <QByteArray>
#include <QList>

// Reply frames as the unit sends them, and ways to cut a byte stream into report data.
namespace replyframes {

// 97 97 97 EE kind 01 00 group item P3 00 00 L(le) data check AA; the check and end bytes can be
// spoilt on purpose.
QByteArray frame(char kind, int group, int item, const QByteArray &data, int declaredLen = -1,
                 int p3 = 0);
QByteArray withEndByte(QByteArray frame, char end);
QByteArray withCheckByte(QByteArray frame, char check);
// The identification answer: the version text in the first 11 data bytes, zero-filled.
QByteArray versionReply(const QByteArray &version, int dataLen = 11);

// Cuts a stream into 64-byte report data blocks; the last block is zero-padded.
QList<QByteArray> reports(const QByteArray &stream);

} // namespace replyframes
