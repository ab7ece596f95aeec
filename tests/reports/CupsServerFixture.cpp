/*
 * Runs a private cupsd in a temporary folder, so that tests can print through real cups-pdf queues
 * and pick up the resulting PDFs. Start must succeed before AddQueue, because queues are
 * registered with the running server through lpadmin. From then on CUPS_SERVER leads this process
 * and its children to the private socket. Jobs land in the "out" folder, where WaitForPrinted
 * polls for finished files. Start and Admin leave the reason of a failure in FWhy.
 */
#include "CupsServerFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cups/cups.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// cups-pdf picks this file by the queue name in the device URI "cups-pdf:/<queue>", so the name
// here and the URI given to lpadmin must agree.
QString ConfFile(const QString& queue)
{
    return "/etc/cups/cups-pdf-" + queue + ".conf";
}

// PATH goes first; the folders help where PATH lacks the sbin directories. Empty when neither has
// the tool.
QString Find(const QString& tool, const QStringList& folders)
{
    const QString found = QStandardPaths::findExecutable(tool);
    return found.isEmpty() ? QStandardPaths::findExecutable(tool, folders) : found;
}

// A PDF ends with "%%EOF", so a file still being written fails this test. The 64-byte minimum also
// keeps the seek to 32 bytes before the end from going negative.
bool Complete(const QString& pdf)
{
    QFile f(pdf);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 64)
        return false;
    f.seek(f.size() - 32);
    return f.read(32).contains("%%EOF");
}

} // namespace

TCupsServer::~TCupsServer()
{
    // The server goes first, so that no job is running when its queue's configuration is removed.
    Stop();
    for (const QString& queue : FQueues)
        QFile::remove(ConfFile(queue));
    unsetenv("CUPS_SERVER");
    // Back to the machine's server for whatever runs after.
    cupsSetServer(nullptr);
}

bool TCupsServer::Start()
{
    const QString cupsd = Find("cupsd", {"/usr/sbin", "/sbin"});
    if (cupsd.isEmpty())
        return Fail("cupsd is not installed");
    if (!QFileInfo::exists("/usr/lib/cups/backend/cups-pdf"))
        return Fail("cups-pdf is not installed");
    if (Find("lpadmin", {"/usr/sbin", "/usr/bin"}).isEmpty())
        return Fail("lpadmin is not installed");
    if (geteuid() != 0)
        return Fail("the test's print server needs root (cups-pdf's folder is set in /etc/cups)");
    if (!FDir.isValid())
        return Fail("no temporary folder");
    // QTemporaryDir gives access to its owner alone, but cupsd runs filters and other helpers
    // under an unprivileged user, who must be able to enter the folder.
    QFile::setPermissions(FDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // The folders must exist before Write and cupsd use them; mkpath makes "spool" along with
    // "spool/tmp".
    for (const char* sub : {"root", "spool/tmp", "cache", "state", "log", "out", "pdf-spool"})
        QDir().mkpath(Path(sub));
    const QString d = FDir.path();
    // Every path points into the temporary folder, apart from the machine's own CUPS state. The
    // policy asks for no authentication, so lpadmin needs no password.
    if (!Write("root/cups-files.conf", QStringLiteral("SystemGroup root\nGroup lp\nServerRoot %1/root\n"
                                                      "RequestRoot %1/spool\nTempDir %1/spool/tmp\n"
                                                      "CacheDir %1/cache\nStateDir %1/state\n"
                                                      "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                                                      "PageLog %1/log/page_log\nFatalErrors none\n")
                                           .arg(d))
        || !Write("root/cupsd.conf", QStringLiteral("Listen %1\nLogLevel warn\nBrowsing No\nWebInterface No\n"
                                                    "DefaultAuthType None\nMaxJobs 0\n"
                                                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                                    "  </Limit>\n</Policy>\n")
                                     .arg(Socket())))
        return Fail("the configuration cannot be written");
    FServer.setWorkingDirectory(d);
    FServer.setProcessChannelMode(QProcess::MergedChannels);
    // With -f cupsd stays in the foreground and remains the child that FServer can watch and
    // terminate.
    FServer.start(cupsd, {"-f", "-c", Path("root/cupsd.conf"), "-s", Path("root/cups-files.conf")});
    if (!FServer.waitForStarted(10000))
        return Fail("cupsd does not start");
    QElapsedTimer clock;
    clock.start();
    // A started process does not listen yet, so the socket is tried every 50 ms, for 15 s at most.
    // A cupsd that exits early ends the wait at once.
    while (!Answers()) {
        if (FServer.state() != QProcess::Running || clock.elapsed() > 15000) {
            Stop();
            return Fail("cupsd does not answer: " + QString::fromLocal8Bit(FServer.readAll()));
        }
        QThread::msleep(50);
    }
    setenv("CUPS_SERVER", Socket().toLocal8Bit().constData(), 1);
    // The library keeps the server it met first; it is to ask this one from now on.
    cupsSetServer(nullptr);
    return true;
}

void TCupsServer::Stop()
{
    // Makes a second call harmless, such as the destructor's after a failed Start.
    if (FServer.state() == QProcess::NotRunning)
        return;
    FServer.terminate();
    if (!FServer.waitForFinished(10000)) {
        FServer.kill();
        FServer.waitForFinished(5000);
    }
}

// Returns the queue's name, or an empty string on failure. The process id in the name keeps the
// files of simultaneous runs in /etc/cups apart.
QString TCupsServer::AddQueue(const QString& tag, const QString& paper, int margin, int bottomMargin)
{
    const QString queue = QStringLiteral("KalvoTest%1%2").arg(tag).arg(getpid());
    QFile model("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
    if (!model.open(QIODevice::ReadOnly))
        return {};
    QString ppd = QString::fromLatin1(model.readAll());
    ppd.replace(QRegularExpression("\\*DefaultPageSize: \\w+"), "*DefaultPageSize: " + paper);
    // A margin of 0 keeps the model's printable areas. Otherwise they are set in points as left,
    // bottom, right, top: margin 18 and bottom margin 36 give "18 36 577 824" on A4.
    if (margin > 0) {
        const int bottom = bottomMargin > 0 ? bottomMargin : margin;
        struct TPaper {
            const char* entry;
            int width, height;
        };
        for (const TPaper& p : {TPaper{"A4/A4", 595, 842}, TPaper{"Letter/US Letter", 612, 792}}) {
            const QString entry = QStringLiteral("*ImageableArea ") + p.entry + ": ";
            ppd.replace(QRegularExpression(QRegularExpression::escape(entry) + "\"[^\"]*\""),
                        entry + QStringLiteral("\"%1 %2 %3 %4\"")
                                    .arg(margin)
                                    .arg(bottom)
                                    .arg(p.width - margin)
                                    .arg(p.height - margin));
        }
    }
    if (!Write(queue + ".ppd", ppd))
        return {};
    // Noted before the file is created, so that the destructor removes it even if a later step
    // fails.
    FQueues << queue;
    QFile conf(ConfFile(queue));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || conf.write(QStringLiteral("Out %1\nAnonDirName %1\nSpool %2\nLog %3\nLabel 0\n")
                          .arg(Path("out"), Path("pdf-spool"), Path("log"))
                          .toLocal8Bit())
               < 0)
        return {};
    // Flushes the buffered text to disk before the queue can take a job.
    conf.close();
    // After -p, -E enables the queue and lets it accept jobs; ahead of it, it would ask for
    // encryption.
    if (!Admin("lpadmin", {"-p", queue, "-E", "-v", "cups-pdf:/" + queue, "-P", Path(queue + ".ppd")}))
        return {};
    return queue;
}

bool TCupsServer::Admin(const QString& tool, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the tool explicitly, so it reaches this server whatever the process's own
    // environment says.
    env.insert("CUPS_SERVER", Socket());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = Find(tool, {"/usr/sbin", "/usr/bin", "/sbin"});
    p.start(program.isEmpty() ? tool : program, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        FWhy = tool + ": " + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

QStringList TCupsServer::Printed() const
{
    QStringList files;
    for (const QFileInfo& f : QDir(Path("out")).entryInfoList({"*.pdf"}, QDir::Files, QDir::Name))
        files << f.absoluteFilePath();
    return files;
}

// On timeout it returns whatever is there, complete or not, so callers must check the result.
// Files beyond the count must be complete too.
QStringList TCupsServer::WaitForPrinted(int count, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QStringList files = Printed();
        bool complete = files.size() >= count;
        for (const QString& f : files)
            complete = complete && Complete(f);
        if (complete || clock.elapsed() > timeoutMs)
            return files;
        QThread::msleep(100);
    }
}

QString TCupsServer::Log() const
{
    QFile log(Path("log/error_log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(4000)) : QString();
}

// Returns false so that a caller can record the reason and leave in one statement.
bool TCupsServer::Fail(const QString& why)
{
    FWhy = why;
    return false;
}

bool TCupsServer::Write(const QString& name, const QString& text) const
{
    QFile f(Path(name));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toLocal8Bit()) == text.size();
}

// Only a successful connect shows that cupsd is listening; the socket's file alone would not.
bool TCupsServer::Answers() const
{
    const QByteArray path = Socket().toLocal8Bit();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}
