/*
 * Talks to a CUPS print server to list its queues, tell whether one takes jobs, work out page
 * layouts and send a PDF to print. The query helpers hand back IPP responses in owning pointers,
 * and the text helpers turn the outcome into sentence fragments for the caller to show. Failure
 * causes are read from the CUPS library's last-error state, which the next request overwrites, so
 * they must be fetched before anything else is asked of the server. Submit follows a successful
 * hand-over with status queries, because a job number alone does not show that the job will print.
 */
#include "PrintQueue.h"

#include <QPrinter>
#include <QPrinterInfo>

#include <cups/cups.h>

#include <algorithm>
#include <memory>

namespace {

// Lets TIpp free a response on every return path; requests stay raw pointers because cupsDoRequest
// frees them itself.
struct TIppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using TIpp = std::unique_ptr<ipp_t, TIppDeleter>;

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The server's own words on the last request, as a sentence's tail.
QString LastError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

// Judges only the latest CUPS call on this thread, so call it before another request replaces the
// status. An internal error counts as unreachable too.
bool ServerUnreachable()
{
    const ipp_status_t status = cupsLastError();
    return status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL;
}

QString UnreachableCause()
{
    return QStringLiteral("the print server cannot be reached (%1)").arg(LastError());
}

QString Uri(const char* format, const QByteArray& value)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), format,
                     value.constData());
    return QString::fromUtf8(uri);
}

// The queue's state as the server has it; null with cupsLastError() set when the
// server cannot be reached or has no such queue.
TIpp PrinterAttributes(const QString& queue)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 Uri("/printers/%s", queue.toUtf8()).toUtf8().constData());
    static const char* const wanted[] = {"printer-state", "printer-state-message", "printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(wanted)),
                  nullptr, wanted);
    // The request belongs to cupsDoRequest from here on and must not be used or freed afterwards.
    TIpp response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    // Successful statuses run up to this one, including those where the server ignored some
    // attributes; a response with a higher status is freed and reported as null.
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        return nullptr;
    return response;
}

// IPP_TAG_ZERO matches a value of whatever type, so text with or without a language tag is found.
// A missing attribute gives an empty string, which WithReason then leaves out.
QString TextOf(ipp_t* ipp, const char* name)
{
    ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    const char* text = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

// Zero stands for a missing attribute; IPP printer and job states start at 3, so it never equals a
// real one.
int EnumOf(ipp_t* ipp, const char* name)
{
    ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_ENUM);
    return attribute ? ippGetInteger(attribute, 0) : 0;
}

QString WithReason(const QString& text, const QString& reason)
{
    return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
}

} // namespace

namespace PrintQueue {

// An empty list is ambiguous, so error tells the cases apart: it gets a cause if the server was
// unreachable and is cleared otherwise. It may be null.
QStringList Names(QString* error)
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // Instances are option sets of a queue, not queues of their own.
        if (!dests[i].instance)
            names << QString::fromUtf8(dests[i].name);
    }
    cupsFreeDests(count, dests);
    names.removeDuplicates();
    names.sort();
    if (error)
        *error = count == 0 && ServerUnreachable() ? UnreachableCause() : QString();
    return names;
}

// Null name and instance make cupsGetDest look for the default destination. Its result points into
// dests, so the name is copied before the list is freed. Empty means there is no default.
QString DefaultName()
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    const cups_dest_t* found = cupsGetDest(nullptr, nullptr, count, dests);
    const QString name = found ? QString::fromUtf8(found->name) : QString();
    cupsFreeDests(count, dests);
    return name;
}

// An empty result means nothing speaks against sending a job. A stopped printer that still accepts
// jobs passes here; Stopped reports that case.
QString RefusalCause(const QString& queue)
{
    if (queue.isEmpty())
        return QStringLiteral("no printer is chosen");
    const TIpp attributes = PrinterAttributes(queue);
    if (!attributes) {
        // These branches read the status left by PrinterAttributes, so no other request may come
        // between.
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            return QStringLiteral("the printer %1 is not on the print server (any more)").arg(Quoted(queue));
        if (ServerUnreachable())
            return UnreachableCause();
        return QStringLiteral("the printer %1 cannot be asked for its state (%2)").arg(Quoted(queue), LastError());
    }
    // A server that leaves this attribute out is taken to accept jobs.
    ipp_attribute_t* accepting = ippFindAttribute(attributes.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    if (accepting && !ippGetBoolean(accepting, 0))
        return WithReason(QStringLiteral("the printer %1 does not accept jobs").arg(Quoted(queue)),
                          TextOf(attributes.get(), "printer-state-message"));
    return {};
}

// False also covers a queue that could not be queried, so it does not prove that the printer is
// running. The reason is written only when the result is true.
bool Stopped(const QString& queue, QString* reason)
{
    const TIpp attributes = PrinterAttributes(queue);
    if (!attributes || EnumOf(attributes.get(), "printer-state") != IPP_PSTATE_STOPPED)
        return false;
    if (reason)
        *reason = TextOf(attributes.get(), "printer-state-message");
    return true;
}

// An unknown queue gets the given paper, or A4, with zero margins. For a known one, the smallest
// margins the printer allows serve as both the margins and their lower limit.
QPageLayout PortraitLayout(const QString& queue, const QPageSize& paper)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(queue);
    if (info.isNull())
        return QPageLayout(paper.isValid() ? paper : QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    const QPageSize size = paper.isValid() ? paper : info.defaultPageSize();
    // The printable area comes with the queue's description of that paper.
    QPrinter probe(QPrinter::HighResolution);
    probe.setPrinterName(queue);
    probe.setPageSize(size);
    const QPageLayout probed = probe.pageLayout();
    const QMarginsF least = probed.minimumMargins();
    return QPageLayout(size, QPageLayout::Portrait, least, probed.units(), least);
}

// Takes the larger margin of each opposite pair, so the layout holds whichever way the sheet is
// turned. Portrait margins of left 10, top 20, right 12 and bottom 15 give 20 at left and right
// and 12 at top and bottom.
QPageLayout LandscapeLayout(const QPageLayout& portrait)
{
    const QMarginsF m = portrait.margins();
    const double across = std::max(m.left(), m.right());
    const double along = std::max(m.top(), m.bottom());
    const QMarginsF turned(along, across, along, across);
    return QPageLayout(portrait.pageSize(), QPageLayout::Landscape, turned, portrait.units(), turned);
}

// Refused and Waiting come with a cause, while Sent means only that no obstacle was seen just
// after submission.
TPrintJobResult Submit(const QString& queue, const QString& pdfFile, const QString& title, const QPageSize& paper)
{
    TPrintJobResult result;
    cups_option_t* options = nullptr;
    int count = 0;
    // Each cupsAddOption call may reallocate the array and returns the new count, which has to be
    // passed on to the next call and to cupsFreeOptions.
    count = cupsAddOption("document-format", CUPS_FORMAT_PDF, count, &options);
    // The queue takes its own default paper unless told; the sheet was drawn for this one.
    const QSizeF points = paper.size(QPageSize::Point);
    // Custom sizes are spelled out in whole points, so 300.4 by 500.6 becomes Custom.300x501;
    // standard sizes go by their key, such as A4.
    const QByteArray media = paper.id() == QPageSize::Custom
                                 ? QStringLiteral("Custom.%1x%2").arg(qRound(points.width())).arg(qRound(points.height())).toUtf8()
                                 : paper.key().toUtf8();
    count = cupsAddOption("media", media.constData(), count, &options);
    // Tracings are drawn at a stated scale; the queue must not fit them to its paper.
    count = cupsAddOption("print-scaling", "none", count, &options);
    result.JobId = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), pdfFile.toUtf8().constData(),
                                  title.toUtf8().constData(), count, options);
    cupsFreeOptions(count, options);
    // CUPS returns 0 when no job was created. The cause must be read before the queries below
    // change the last error.
    if (result.JobId <= 0) {
        result.Fate = TPrintJobFate::Refused;
        if (ServerUnreachable())
            result.Cause = UnreachableCause();
        else if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            result.Cause = QStringLiteral("the printer %1 is not on the print server (any more)").arg(Quoted(queue));
        else
            result.Cause = QStringLiteral("the printer %1 refused the job (%2)").arg(Quoted(queue), LastError());
        return result;
    }
    // The job's own state first: a filter may already have given up on it.
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                 Uri("/jobs/%s", QByteArray::number(result.JobId)).toUtf8().constData());
    static const char* const wanted[] = {"job-state", "job-printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(wanted)),
                  nullptr, wanted);
    const TIpp job(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    // If the job cannot be queried, state 0 matches none of the cases below and the printer's own
    // state decides.
    const int state = job ? EnumOf(job.get(), "job-state") : 0;
    const QString jobMessage = job ? TextOf(job.get(), "job-printer-state-message") : QString();
    if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED) {
        result.Fate = TPrintJobFate::Refused;
        result.Cause = WithReason(QStringLiteral("the printer %1 gave the job up").arg(Quoted(queue)), jobMessage);
        return result;
    }
    if (state == IPP_JSTATE_HELD) {
        result.Fate = TPrintJobFate::Waiting;
        result.Cause = WithReason(QStringLiteral("the job is held at the printer %1").arg(Quoted(queue)), jobMessage);
        return result;
    }
    QString reason;
    // A completed job no longer depends on the printer, so a stop after it does not count; the
    // test order also saves that query.
    if (state != IPP_JSTATE_COMPLETED && Stopped(queue, &reason)) {
        result.Fate = TPrintJobFate::Waiting;
        result.Cause = WithReason(QStringLiteral("the printer %1 is stopped and keeps the job").arg(Quoted(queue)),
                                  reason);
        return result;
    }
    result.Fate = TPrintJobFate::Sent;
    return result;
}

} // namespace PrintQueue
