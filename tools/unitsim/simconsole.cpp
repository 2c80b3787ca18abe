/*
 * Reads commands line by line from standard input and turns each into a call on the UnitSimulator,
 * printing every answer to standard error. startReadingStdin ties a notifier on the descriptor to
 * the Qt event loop. Each time it fires, readStdin collects bytes in m_pending and passes each
 * complete line to execute. execute picks the command by its first word and checks unit numbers
 * through unitArgument. Users number units from 1 while the simulator counts from 0, so every
 * message adds one back.
 */
#include "tools/unitsim/simconsole.h"

#include "tools/unitsim/simunitspec.h"
#include "tools/unitsim/unitsimulator.h"

#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>

#include <unistd.h>

namespace {

// Maps a behaviour word as listed in commandHelp to its SimBehaviour by exact, case-sensitive
// comparison, so "Split" is unknown; on false *behaviour is left untouched.
bool behaviourByName(const QString &name, SimBehaviour *behaviour)
{
    static const struct
    {
        const char *name;
        SimBehaviour behaviour;
    } names[] = {{"normal", SimBehaviour::Normal},    {"silent", SimBehaviour::Silent},
                 {"garbage", SimBehaviour::Garbage},  {"bad-check", SimBehaviour::BadCheck},
                 {"split", SimBehaviour::SplitReply}, {"wrong-version", SimBehaviour::WrongVersion},
                 {"stalled", SimBehaviour::Stalled}};
    for (const auto &entry : names) {
        if (name == QLatin1String(entry.name)) {
            *behaviour = entry.behaviour;
            return true;
        }
    }
    return false;
}

} // namespace

SimConsole::SimConsole(UnitSimulator *simulator, QObject *parent)
    : QObject(parent), m_simulator(simulator)
{
}

QString SimConsole::commandHelp()
{
    return QStringLiteral(
        "Commands (one per line on standard input; units are numbered from 1):\n"
        "  plug N                  plug unit N in (an \"add\" event for its node)\n"
        "  unplug N                unplug unit N (a \"remove\" event; a pending read fails)\n"
        "  mode N BEHAVIOUR        how unit N answers the identification query:\n"
        "                          normal         the version reply in one report\n"
        "                          silent         no answer at all\n"
        "                          garbage        one report of random bytes\n"
        "                          bad-check      the reply with a wrong check byte\n"
        "                          split          the reply spread over two reports\n"
        "                          wrong-version  a reply whose version text is \"UNKNOWN-DSP\"\n"
        "                          stalled        reads nothing: writes to the node back up\n"
        "  version N TEXT          the version text unit N reports (at most 11 bytes)\n"
        "  add UNIT                add and plug a new unit (UNIT as for --unit)\n"
        "  list                    show every unit\n"
        "  quit                    end the program and exit\n");
}

void SimConsole::startReadingStdin()
{
    // Needs a running Qt event loop; activated fires when standard input has bytes or has reached
    // its end.
    m_stdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdinNotifier, &QSocketNotifier::activated, this, [this] { readStdin(); });
}

void SimConsole::readStdin()
{
    char buffer[1024];
    // A command line may arrive over several reads, which is why bytes are gathered in m_pending
    // rather than parsed here.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // Disabling the notifier keeps it from firing again and again at end of file; a last line
    // without a newline stays in m_pending and is never run.
    if (n <= 0) {
        // End of input: the units stay as they are until the program ends.
        m_stdinNotifier->setEnabled(false);
        return;
    }
    m_pending.append(buffer, int(n));
    int end = 0;
    // Each complete line is taken out with its newline; a partial rest, e.g. "plu" after "plug
    // 2\nplu", waits for the next read.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        // trimmed also drops a trailing carriage return, so blank or space-only lines are skipped.
        const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
        m_pending.remove(0, end + 1);
        if (!line.isEmpty())
            execute(line);
    }
}

bool SimConsole::execute(const QString &line)
{
    // Empty parts are skipped, so "mode  2   split" still gives three words; only the space
    // character separates words.
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString command = words.value(0);
    // Set only by unitArgument after it has checked the number; every branch that uses it checks
    // first.
    int unit = -1;
    if (command == QLatin1String("quit")) {
        emit quitRequested();
        return true;
    }
    if (command == QLatin1String("list")) {
        // Numbers print in hex padded to four digits, e.g. vendor 0x483 as "0483", and units are
        // listed from 1.
        for (int i = 0; i < m_simulator->unitCount(); ++i) {
            const SimUnitConfig config = m_simulator->config(i);
            report(QStringLiteral("unit %1: %2:%3:%4 \"%5\" %6 %7")
                       .arg(i + 1)
                       .arg(config.vendorId, 4, 16, QLatin1Char('0'))
                       .arg(config.productId, 4, 16, QLatin1Char('0'))
                       .arg(config.versionNumber, 4, 16, QLatin1Char('0'))
                       .arg(QString::fromUtf8(config.versionText), m_simulator->devicePath(i),
                            m_simulator->isPlugged(i) ? QStringLiteral("plugged")
                                                      : QStringLiteral("unplugged")));
        }
        return true;
    }
    if (command == QLatin1String("add") && words.size() >= 2) {
        SimUnitConfig config;
        // The spec is everything after the command word, so its text part may hold spaces; the
        // error message quotes only the first word of it.
        if (!SimUnitSpec::parse(line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty),
                                &config)) {
            report(QStringLiteral("cannot read the unit \"%1\"").arg(words.at(1)));
            return false;
        }
        const int added = m_simulator->addUnit(config);
        report(QStringLiteral("unit %1 plugged at %2")
                   .arg(added + 1)
                   .arg(m_simulator->devicePath(added)));
        return true;
    }
    if ((command == QLatin1String("plug") || command == QLatin1String("unplug")) &&
        words.size() == 2 && unitArgument(words.at(1), &unit)) {
        const bool plugging = command == QLatin1String("plug");
        // In UnitSimulator, plugging a unit that is already plugged, or unplugging one that is
        // already out, succeeds without a change.
        if (!(plugging ? m_simulator->plug(unit) : m_simulator->unplug(unit))) {
            report(QStringLiteral("unit %1 could not be %2")
                       .arg(unit + 1)
                       .arg(plugging ? QStringLiteral("plugged") : QStringLiteral("unplugged")));
            return false;
        }
        report(QStringLiteral("unit %1 %2 (%3)")
                   .arg(unit + 1)
                   .arg(plugging ? QStringLiteral("plugged") : QStringLiteral("unplugged"),
                        m_simulator->devicePath(unit)));
        return true;
    }
    if (command == QLatin1String("mode") && words.size() == 3 && unitArgument(words.at(1), &unit)) {
        SimBehaviour behaviour;
        if (!behaviourByName(words.at(2), &behaviour)) {
            report(QStringLiteral("unknown behaviour \"%1\"").arg(words.at(2)));
            return false;
        }
        m_simulator->setBehaviour(unit, behaviour);
        report(QStringLiteral("unit %1 now answers %2").arg(unit + 1).arg(words.at(2)));
        return true;
    }
    // Two words are enough: "version 2" sets an empty text.
    if (command == QLatin1String("version") && words.size() >= 2 &&
        unitArgument(words.at(1), &unit)) {
        const QByteArray text =
            line.section(QLatin1Char(' '), 2, -1, QString::SectionSkipEmpty).toUtf8();
        // The limit counts UTF-8 bytes, matching the 11-byte field of versionReply, so six
        // two-byte letters (12 bytes) are refused.
        if (text.size() > 11) {
            report(QStringLiteral("a version text has at most 11 bytes"));
            return false;
        }
        m_simulator->setVersionText(unit, text);
        report(QStringLiteral("unit %1 reports version \"%2\"")
                   .arg(unit + 1)
                   .arg(QString::fromUtf8(text)));
        return true;
    }
    report(QStringLiteral("not understood: \"%1\"\n%2").arg(line, commandHelp()));
    return false;
}

// Turns 1-based text into a 0-based index, rejecting non-numbers, 0 and anything above the count;
// with two units "2" gives 1 and "3" fails. It prints the reason itself.
bool SimConsole::unitArgument(const QString &text, int *unit)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < 1 || number > m_simulator->unitCount()) {
        report(QStringLiteral("no unit %1").arg(text));
        return false;
    }
    *unit = number - 1;
    return true;
}

void SimConsole::report(const QString &text)
{
    // Flushed after each answer so that it shows at once even when standard error goes to a file
    // or pipe.
    std::fprintf(stderr, "unitsim: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}
