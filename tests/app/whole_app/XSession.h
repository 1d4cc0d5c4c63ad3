#pragma once

// A virtual X display for the whole-application test and the X tools that work on it: Xvfb
// on a display number it picks itself, xdotool for windows and input, ImageMagick's import
// for screenshots. Every tool runs with a time limit, so a hung tool fails a step instead of
// the whole run.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace velvik::wholeapp {

class XSession {
public:
    XSession() = default;
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Whether Xvfb, xdotool and import are installed.
    static bool toolsAvailable();

    // Starts Xvfb (1600 x 1000, 24 bits) and waits until it accepts clients. False, with
    // the reason in *failure, when it does not come up.
    bool start(QString* failure);
    const QString& display() const { return display_; }
    // The environment for a program run on the display.
    QProcessEnvironment environment() const;

    // Runs program with arguments on the display; its exit code, or -1 when it did not start
    // or did not end within timeoutMs (it is killed then). Standard output goes to *output.
    int run(const QString& program, const QStringList& arguments, QString* output = nullptr,
            int timeoutMs = 30000) const;
    bool xdotool(const QStringList& arguments, QString* output = nullptr) const;

    // The first visible window whose whole title is title, if there is one now.
    std::optional<QString> findWindow(const QString& title) const;
    bool screenshot(const QString& path) const;

private:
    QProcess server_;
    QString display_;
};

}  // namespace velvik::wholeapp
