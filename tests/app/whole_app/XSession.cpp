/*
 * Owns one Xvfb server and runs X tools against it as child processes. start() has to succeed
 * first, since it learns the display name that environment() hands on as DISPLAY. The xdotool,
 * window search and screenshot calls all go through run(), which blocks until the tool ends or its
 * time is up.
 */
#include "XSession.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace velvik::wholeapp {

XSession::~XSession() {
    // Asks the server to end and kills it only after ten seconds; the last wait lets it finish
    // before its QProcess is destroyed.
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(10000))
            server_.kill();
        server_.waitForFinished(5000);
    }
}

bool XSession::toolsAvailable() {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return false;
    }
    return true;
}

bool XSession::start(QString* failure) {
    // -displayfd 1: Xvfb chooses a free display number and writes it on its standard output
    // once it is ready for clients, so two runs never meet on one display.
    server_.setProgram(QStringLiteral("Xvfb"));
    server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                          QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")});
    // Keeps error messages out of the display number and available for the failure text.
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.start();
    if (!server_.waitForStarted(30000)) {
        *failure = QStringLiteral("Xvfb did not start: ") + server_.errorString();
        return false;
    }
    QByteArray number;
    const QDeadlineTimer deadline(60000);
    // The number may arrive in pieces, so only the newline marks it complete: "99\n" becomes
    // ":99". The short waits let the loop notice an expired deadline or a server that has ended.
    while (!number.contains('\n')) {
        if (deadline.hasExpired() || server_.state() == QProcess::NotRunning) {
            *failure = QStringLiteral("Xvfb did not report its display: ") +
                       QString::fromLocal8Bit(server_.readAllStandardError());
            return false;
        }
        server_.waitForReadyRead(500);
        number += server_.readAllStandardOutput();
    }
    display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    return true;
}

QProcessEnvironment XSession::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    // The test process may itself run with the offscreen platform set, which a child would
    // otherwise inherit and so never show on this display.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

int XSession::run(const QString& program, const QStringList& arguments, QString* output,
                  int timeoutMs) const {
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    // The limit applies to starting and to finishing separately, so a call can last longer than
    // timeoutMs.
    if (!process.waitForStarted(timeoutMs))
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // A crashed program has no meaningful exit code, so it counts as -1 too.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool XSession::xdotool(const QStringList& arguments, QString* output) const {
    return run(QStringLiteral("xdotool"), arguments, output) == 0;
}

std::optional<QString> XSession::findWindow(const QString& title) const {
    QString found;
    // Exit code 1 means no such window: not an error here.
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QLatin1Char('^') + title + QLatin1Char('$')},
            &found);
    // One window id per line; a search that failed or timed out leaves found empty and also reads
    // as no window.
    const QStringList ids = found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (ids.isEmpty())
        return std::nullopt;
    return ids.constFirst();
}

bool XSession::screenshot(const QString& path) const {
    return run(QStringLiteral("import"),
               {QStringLiteral("-window"), QStringLiteral("root"), path}) == 0;
}

}  // namespace velvik::wholeapp
