#pragma once
// The print system's queues as the print server tells them: which queues there
// are, whether one takes jobs now, the paper and printable area it prints on by
// default, and what became of a job handed to it. Qt's printing hands a job over
// and forgets it, so that a refused job would pass for printed; this layer asks
// the server (CUPS) itself. Every call asks anew: queues come and go, and the
// server may stop or start while the program runs.

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>

// What became of a job handed to a queue.
enum class TPrintJobFate {
    // The queue took the job and prints it (or has printed it).
    Sent,
    // The queue keeps the job but does not print it now (the queue is stopped or the
    // job is held); Cause says why.
    Waiting,
    // Nothing is printed; Cause says why.
    Refused,
};

struct TPrintJobResult {
    TPrintJobFate Fate = TPrintJobFate::Refused;
    QString Cause;
    int JobId = 0;
};

namespace PrintQueue {

// The queues of the print server, sorted by name; empty when there are none or the
// server cannot be reached (error, when given, then says which).
QStringList Names(QString* error = nullptr);
// The server's default queue; empty when it has none or cannot be reached.
QString DefaultName();
// Why a job cannot be handed to the queue now: the server cannot be reached, the
// queue is not there (any more) or refuses jobs; empty when it takes jobs.
QString RefusalCause(const QString& queue);
// Whether the queue is stopped, with the reason it gives (empty when it gives none).
bool Stopped(const QString& queue, QString* reason = nullptr);
// The portrait page the queue prints on: its default paper, or paper when that is
// valid (a page set up by the user), with the margins of its printable area in points.
// A4 without margins when the queue is not known.
QPageLayout PortraitLayout(const QString& queue, const QPageSize& paper = QPageSize());
// The layout turned to landscape. The printer decides which way the page turns
// under it, so each edge keeps the wider of the two margins it can come to lie on.
QPageLayout LandscapeLayout(const QPageLayout& portrait);
// Hands the PDF file to the queue as one job titled title on the paper, printed at
// its own scale, and says what became of it. Never throws.
TPrintJobResult Submit(const QString& queue, const QString& pdfFile, const QString& title, const QPageSize& paper);

} // namespace PrintQueue
