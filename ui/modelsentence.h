#pragma once

#include <QString>

// Joins translated phrases around a model name into one sentence. Chinese phrases sit against
// the name as they are; phrases in a spaced language get a space before the name and a full
// stop after it, so "Equipment model" + "DSP-408" + "The application is starting, please wait"
// reads "Equipment model DSP-408. The application is starting, please wait". A partial
// catalogue may leave one phrase in Chinese: each joint follows the phrase it touches.
namespace ModelSentence {

QString join(const QString &lead, const QString &model, const QString &tail);

} // namespace ModelSentence
