/*
 * Words what the host window shows about notifications, running procedures and programs, and how
 * they ended. Programs are named by their file, procedures by the caption the caller has learned,
 * with a general phrase while there is none. The developer flag adds codes, thread numbers and
 * process numbers to the same lines. The functions keep no state, and the caller decides where a
 * line goes.
 */
#include "host/host_texts.h"

#include "host/translation.h"
#include "suite/kd71/kd71.h"

#include <QDateTime>

#include <csignal>
#include <sys/wait.h>

namespace host {

QString clock_time(std::chrono::system_clock::time_point t) {
    return QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(t))
        .toString(QStringLiteral("HH:mm"));
}

QString notification_text(int code, int param, bool developer) {
    QString text;
    switch (code) {
    case kd71::Notification::TreeReady:
        text = translate("HostTexts", "The procedure tree is open.");
        break;
    case kd71::Notification::TreeHidden:
        text = translate("HostTexts",
                         "The procedure tree hid itself while its procedure is at work; it comes "
                         "back when the procedure ends.");
        break;
    default:
        // An unknown code gives a user an empty text, which the caller takes as nothing to show.
        return developer ? translate("HostTexts", "Notice %1: %2").arg(code).arg(param)
                         : QString();
    }
    if (developer && code == kd71::Notification::TreeHidden)
        text += translate("HostTexts", " (thread %1)").arg(param);
    return text;
}

QString program_caption(const std::string& file) {
    // Only the part after the last slash counts: "/opt/bin/Tovak.exe" gives "Tovak.exe", and a
    // name without a slash is used whole. The comparison is exact, capitals included.
    auto slash = file.rfind('/');
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    if (base == "Tovak.exe")
        return translate("HostTexts", "the administration program");
    return translate("HostTexts", "the program %1").arg(QString::fromStdString(base));
}

namespace {

// The caption matters only for a procedure; a program is named by its file even when a caption is
// given.
QString named(const Running& r, const QString& caption) {
    if (r.kind == Running::Kind::Program)
        return program_caption(r.name);
    return caption.isEmpty() ? translate("HostTexts", "a procedure")
                             : QStringLiteral("«%1»").arg(caption);
}

QString capitalised(QString s) {
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

} // namespace

QString running_line(const Running& r, const QString& caption, bool developer) {
    QString line = translate("HostTexts", "%1, since %2")
                       .arg(capitalised(r.kind == Running::Kind::Program
                                            ? program_caption(r.name)
                                            : (caption.isEmpty() ? translate("HostTexts",
                                                                             "a procedure")
                                                                 : caption)),
                            clock_time(r.since));
    if (developer)
        line += (r.kind == Running::Kind::Procedure
                     ? translate("HostTexts", " (%1, thread %2)")
                     : translate("HostTexts", " (%1, process %2)"))
                    .arg(QString::fromStdString(r.name))
                    .arg(r.id);
    return line;
}

bool program_failed(int wait_status) {
    if (WIFSIGNALED(wait_status))
        return true;
    // 126 and 127 are the shell's codes for a command that cannot be run or is not found. Another
    // exit code, such as 1, counts as an ordinary end.
    return WIFEXITED(wait_status) &&
           (WEXITSTATUS(wait_status) == 126 || WEXITSTATUS(wait_status) == 127);
}

QString ended_line(const Running& r, const QString& caption, bool developer) {
    QString line;
    // The signal is tested first because program_failed() is true for it too, and WEXITSTATUS
    // means something only for a program that exited.
    if (r.kind == Running::Kind::Program && WIFSIGNALED(r.wait_status))
        line = translate("HostTexts", "%1 ended unexpectedly (signal %2).")
                   .arg(capitalised(program_caption(r.name)))
                   .arg(WTERMSIG(r.wait_status));
    else if (r.kind == Running::Kind::Program && program_failed(r.wait_status))
        line = translate("HostTexts", "Could not open %1 (code %2).")
                   .arg(program_caption(r.name))
                   .arg(WEXITSTATUS(r.wait_status));
    else
        line = translate("HostTexts", "%1 ended (started at %2).")
                   .arg(capitalised(named(r, caption)), clock_time(r.since));
    if (developer)
        line += translate("HostTexts", " [%1, %2]").arg(QString::fromStdString(r.name)).arg(r.id);
    return line;
}

QString failed_start_line(const std::string& file) {
    return translate("HostTexts", "Could not open %1.").arg(program_caption(file));
}

} // namespace host
