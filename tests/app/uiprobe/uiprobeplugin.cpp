// Test-side probe loaded into a launcher process through Qt's own generic-plugin mechanism
// (QT_PLUGIN_PATH + QT_QPA_GENERIC_PLUGINS=uiprobe), so the product needs no test switch.
// It records every top-level window shown and every message box with its title and text, and
// answers message boxes with their default button so a refusing process can end by itself.
// When a window other than a message box is shown it also records what start-up did to the
// process: the application style sheet as Qt holds it, and the texts the window shows, so that
// the tests see the sheet and the translation catalogue in effect in the real program.
//   QUILLOMAT_PROBE_LOG        file the records are appended to, one per line, tab-separated
//   QUILLOMAT_PROBE_STATES     when set, also records "status <status> <hint> <retry button>
//                              <shown|hidden>" whenever the main window's status panel changes
//                              (a hidden hint or button as an empty field) and "debug <line>" for
//                              every debug line of the process
//   QUILLOMAT_PROBE_SHOTS      a folder: a screenshot of the screen is saved there after each
//                              change of the status panel or the launcher state, once the window
//                              has painted it, as NN-stateS-shown.png (S the launcher state);
//                              a hidden launcher's shot (NN-stateS-hidden.png) is taken 1.5 s
//                              later, when the application it started shows (the demo uses it)
//   QUILLOMAT_PROBE_ANSWER     "yes" or "no": how Yes/No questions are answered (default: the
//                              default button, else OK, which a question takes as No)
//   QUILLOMAT_PROBE_QUIT_SHOWN quit the application once a window of that class has painted, after
//                              recording "painted <class> <CLOCK_MONOTONIC ns>" (for benchmarks)
//   QUILLOMAT_PROBE_STARTED    when set, record "started <pid> <program path> <arguments...>"
//                              as the process comes up (several programs may share one log)
//   QUILLOMAT_PROBE_ANSWERS    file of rules "<piece of title or text><TAB><button text>", read
//                              afresh for every message box: the first rule whose piece occurs in
//                              the box's title or text clicks that button ("&" ignored); boxes no
//                              rule matches get their default button, as without the file
//   QUILLOMAT_PROBE_WATCH      comma-separated object names of labels and buttons; whenever one's
//                              visibility or text changes, record "widget <name> <0|1> <text>"
//                              (line breaks in the text written as "\n")
#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <time.h>

namespace {

class WindowProbe : public QObject
{
public:
    explicit WindowProbe(QObject *parent) : QObject(parent)
    {
        m_logPath = qEnvironmentVariable("QUILLOMAT_PROBE_LOG");
        m_quitOnClass = qEnvironmentVariable("QUILLOMAT_PROBE_QUIT_SHOWN");
        m_answersPath = qEnvironmentVariable("QUILLOMAT_PROBE_ANSWERS");
        qApp->installEventFilter(this);
        m_shotsDir = qEnvironmentVariable("QUILLOMAT_PROBE_SHOTS");
        m_answer = qEnvironmentVariable("QUILLOMAT_PROBE_ANSWER").toLower();
        if (qEnvironmentVariableIsSet("QUILLOMAT_PROBE_STATES") || !m_shotsDir.isEmpty()) {
            s_probe = this;
            s_previousHandler = qInstallMessageHandler(&WindowProbe::recordDebugLine);
            auto *poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, &WindowProbe::recordStatusPanel);
            poll->start(5);
        }
        if (qEnvironmentVariableIsSet("QUILLOMAT_PROBE_STARTED")) {
            QStringList fields{QStringLiteral("started"),
                               QString::number(QCoreApplication::applicationPid()),
                               QCoreApplication::applicationFilePath()};
            fields << QCoreApplication::arguments().mid(1);
            record(fields);
        }
        const QString watch = qEnvironmentVariable("QUILLOMAT_PROBE_WATCH");
        if (!watch.isEmpty()) {
            m_watched = watch.split(QLatin1Char(','), Qt::SkipEmptyParts);
            auto *timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, &WindowProbe::recordWatchedWidgets);
            timer->start(20);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_pendingShot.isEmpty() && m_shotWindow &&
            watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_shotWindow) {
            // The paint is under way: the picture is taken once it has reached the screen.
            const QString name = m_pendingShot;
            m_pendingShot.clear();
            QTimer::singleShot(0, this, [this, name] { saveShot(name); });
        }
        if (event->type() == QEvent::Paint && !m_quitOnClass.isEmpty() && !m_quitting &&
            watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow() &&
            QString::fromLatin1(watched->metaObject()->className()) == m_quitOnClass) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            record({QStringLiteral("painted"), m_quitOnClass,
                    QString::number(qint64(now.tv_sec) * 1000000000 + now.tv_nsec)});
            m_quitting = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!widget->isWindow())
            return false;
        const QString cls = QString::fromLatin1(widget->metaObject()->className());
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            record({QStringLiteral("messagebox"), box->windowTitle(), box->text()});
            QPointer<QMessageBox> guard(box);
            const QString answer = answerFor(box->windowTitle(), box->text());
            const QString yesNo = m_answer;
            QTimer::singleShot(50, box, [guard, answer, yesNo] {
                if (!guard)
                    return;
                for (QAbstractButton *button : guard->buttons()) {
                    if (!answer.isEmpty() && button->text().remove(QLatin1Char('&')) == answer) {
                        button->click();
                        return;
                    }
                }
                const bool question = guard->standardButtons().testFlag(QMessageBox::Yes);
                if (question && yesNo == QLatin1String("yes"))
                    guard->done(QMessageBox::Yes);
                else if (question && yesNo == QLatin1String("no"))
                    guard->done(QMessageBox::No);
                else
                    guard->done(guard->defaultButton()
                                    ? guard->standardButton(guard->defaultButton())
                                    : QMessageBox::Ok);
            });
        } else {
            record({QStringLiteral("shown"), cls, widget->objectName(), widget->windowTitle()});
            recordStartUpEffects(widget, cls);
        }
        return false;
    }

private:
    static void recordDebugLine(QtMsgType type, const QMessageLogContext &context,
                                const QString &text)
    {
        if (s_probe)
            s_probe->record({QStringLiteral("debug"),
                             QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))});
        if (s_previousHandler)
            s_previousHandler(type, context, text);
    }

    void recordStatusPanel()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (QString::fromLatin1(window->metaObject()->className()) !=
                QLatin1String("MainWindow"))
                continue;
            auto text = [window](const char *name, bool onlyVisible) {
                auto *w = window->findChild<QWidget *>(QString::fromLatin1(name));
                if (!w || (onlyVisible && !w->isVisibleTo(window)))
                    return QString();
                return w->property("text").toString();
            };
            const QStringList fields{
                QStringLiteral("status"), text("label_check_nodevice", false),
                text("label_nodevice_ties", true), text("QBtn_RetryLink", true),
                window->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden")};
            const int state = window->property("launcherState").toInt();
            const bool changed = fields != m_lastStatus;
            if (changed) {
                m_lastStatus = fields;
                record(fields);
            }
            if (m_shotsDir.isEmpty() || (!changed && state == m_lastShotState))
                continue;
            m_lastShotState = state;
            const bool hidden = fields.value(4) == QLatin1String("hidden");
            const QString name = QStringLiteral("%1-state%2-%3.png")
                                     .arg(++m_shots, 2, 10, QLatin1Char('0'))
                                     .arg(state)
                                     .arg(fields.value(4));
            if (hidden) {
                // A hidden launcher leaves the screen to the application it started: give that
                // one a moment to show its window.
                QTimer::singleShot(1500, this, [this, name] { saveShot(name); });
            } else {
                // The change may have been painted before this poll saw it: ask for a paint and
                // take the picture once it is on the screen.
                m_pendingShot = name;
                m_shotWindow = window;
                window->update();
            }
        }
    }

    // {"stylesheet", class, SHA-256 of the sheet's UTF-8 text in hex, its length} and one
    // {"text", class, objectName, text} per label or button the window does not hide.
    void recordStartUpEffects(QWidget *window, const QString &cls)
    {
        const QByteArray sheet = qApp->styleSheet().toUtf8();
        record({QStringLiteral("stylesheet"), cls,
                QString::fromLatin1(
                    QCryptographicHash::hash(sheet, QCryptographicHash::Sha256).toHex()),
                QString::number(sheet.size())});
        const QList<QWidget *> children = window->findChildren<QWidget *>();
        for (QWidget *child : children) {
            if (child->isHidden())
                continue;
            QString text;
            if (auto *label = qobject_cast<QLabel *>(child))
                text = label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(child))
                text = button->text();
            // One record per line: a text's own line breaks and tabs would split it.
            text.replace(QLatin1Char('\n'), QLatin1Char(' '))
                .replace(QLatin1Char('\t'), QLatin1Char(' '));
            if (!text.isEmpty())
                record({QStringLiteral("text"), cls, child->objectName(), text});
        }
    }

    QString answerFor(const QString &title, const QString &text) const
    {
        QFile rules(m_answersPath);
        if (m_answersPath.isEmpty() || !rules.open(QIODevice::ReadOnly))
            return QString();
        for (const QByteArray &line : rules.readAll().split('\n')) {
            const QStringList rule = QString::fromUtf8(line).split(QLatin1Char('\t'));
            if (rule.size() == 2 && !rule.at(0).isEmpty() &&
                (title.contains(rule.at(0)) || text.contains(rule.at(0))))
                return rule.at(1);
        }
        return QString();
    }

    void recordWatchedWidgets()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            for (QWidget *widget : window->findChildren<QWidget *>()) {
                if (!m_watched.contains(widget->objectName()))
                    continue;
                QString text;
                if (auto *label = qobject_cast<QLabel *>(widget))
                    text = label->text();
                else if (auto *button = qobject_cast<QAbstractButton *>(widget))
                    text = button->text();
                const QString state = QLatin1String(widget->isVisible() ? "1" : "0") +
                                      QLatin1Char('\t') +
                                      text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
                QString &last = m_lastState[widget->objectName()];
                if (state == last)
                    continue;
                last = state;
                record({QStringLiteral("widget"), widget->objectName(), state});
            }
        }
    }

    void saveShot(const QString &name)
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        QDir().mkpath(m_shotsDir);
        screen->grabWindow(0).save(QDir(m_shotsDir).filePath(name));
    }

    void record(const QStringList &fields)
    {
        if (m_logPath.isEmpty())
            return;
        QFile log(m_logPath);
        if (log.open(QIODevice::Append))
            log.write(fields.join(QLatin1Char('\t')).toUtf8() + '\n');
    }

    QString m_logPath;
    QString m_quitOnClass;
    QString m_answersPath;
    QStringList m_watched;
    QHash<QString, QString> m_lastState;
    bool m_quitting = false;
    QStringList m_lastStatus;
    QString m_shotsDir;
    QString m_answer;
    int m_shots = 0;
    int m_lastShotState = -1;
    QString m_pendingShot;
    QPointer<QWidget> m_shotWindow;
    static WindowProbe *s_probe;
    static QtMessageHandler s_previousHandler;
};

WindowProbe *WindowProbe::s_probe = nullptr;
QtMessageHandler WindowProbe::s_previousHandler = nullptr;

} // namespace

class UiProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "uiprobe.json")
public:
    QObject *create(const QString &key, const QString &) override
    {
        if (key.compare(QLatin1String("uiprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        // Qt deletes the objects of generic plugins itself when the application ends.
        return new WindowProbe(nullptr);
    }
};

#include "uiprobeplugin.moc"
