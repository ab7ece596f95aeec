#pragma once
// A print server of the test's own: cupsd with its configuration, spool, cache and
// logs in a temporary folder, listening on a Unix socket there and nowhere else, so
// that it never meets a print server of the machine. The program reaches it through
// CUPS_SERVER. Its queues print with cups-pdf into the folder's "out/"; cups-pdf
// reads a queue's folder from /etc/cups/cups-pdf-<queue>.conf, which the server
// writes for each queue and removes again. Every wait is bounded. (The cups headers
// stay out of this header: tests that include it see the project's headers alone.)

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TCupsServer {
public:
    TCupsServer() = default;
    TCupsServer(const TCupsServer&) = delete;
    TCupsServer& operator=(const TCupsServer&) = delete;
    // Stops the server, removes the queues' cups-pdf files and points the program
    // back at the machine's server.
    ~TCupsServer();

    // Starts the server; false with Why() set where cups cannot run here.
    bool Start();
    QString Why() const { return FWhy; }
    // Stops the server (the queues' files stay for a restart).
    void Stop();
    // Adds a cups-pdf queue, unique to this server, with paper (a PPD name: "A4",
    // "Letter") as its default; margin points at each edge (bottomMargin at the foot,
    // when above 0) make a printable area smaller than the paper. Returns its name;
    // empty on failure.
    QString AddQueue(const QString& tag, const QString& paper, int margin = 0, int bottomMargin = 0);
    // Runs a cups tool on this server (cupsreject, cupsdisable, lpadmin -x ...).
    bool Admin(const QString& tool, const QStringList& args);
    // The PDF files cups-pdf has written.
    QStringList Printed() const;
    // Waits (at most timeoutMs) for count files whose PDF is complete.
    QStringList WaitForPrinted(int count, int timeoutMs = 60000) const;
    // The end of the server's log, for a failure's message.
    QString Log() const;
    QString Socket() const { return Path("cups.sock"); }

private:
    QString Path(const QString& name) const { return FDir.filePath(name); }
    bool Fail(const QString& why);
    bool Write(const QString& name, const QString& text) const;
    bool Answers() const;

    QTemporaryDir FDir{QDir::tempPath() + "/kalvo-cups-XXXXXX"};
    QProcess FServer;
    QStringList FQueues;
    QString FWhy;
};
