#pragma once

#include <QString>

// The equipment identity sent with download logs: a text that stays the same for one computer.
// Nothing is cached; every call asks the system again. The functions share no state, so any
// thread may call them.

// 32 lower-case hex digits (MD5 of processor text + system UUID text) when the system reports
// either text, else the 16-digit processor signature.
QString equipmentId();

// The same rule applied to given texts.
QString equipmentIdFromTexts(const QString &systemUuid, const QString &processorId);

// CPUID leaf 1 as 16 upper-case hex digits, EDX first.
QString cpuSignatureId();
