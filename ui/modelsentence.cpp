#include "ui/modelsentence.h"

namespace {

// Han characters and the full-width punctuation written with them take no spaces around.
bool writtenUnspaced(QChar c)
{
    const ushort u = c.unicode();
    return c.script() == QChar::Script_Han || (u >= 0x3000 && u <= 0x303f) ||
           (u >= 0xff00 && u <= 0xffef);
}

} // namespace

namespace ModelSentence {

QString join(const QString &lead, const QString &model, const QString &tail)
{
    QString sentence = lead;
    if (!lead.isEmpty() && !model.isEmpty() && !writtenUnspaced(lead.back()))
        sentence += QLatin1Char(' ');
    sentence += model;
    if (!tail.isEmpty() && !writtenUnspaced(tail.front()))
        sentence += QStringLiteral(". ");
    sentence += tail;
    return sentence;
}

} // namespace ModelSentence
