#pragma once
// What the tests of the batch jobs share: the shipped definitions as a batch
// job gets them, running a batch thread to its end, and reading a log.

#include "BatchThread.h"
#include "FilesFixture.h"
#include "StringLib.h"
#include "analysis/ShippedDefinitions.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

inline const TShippedDefinitions& Shipped()
{
    static const TShippedDefinitions* shipped = new TShippedDefinitions();
    return *shipped;
}

inline TBatchDefinitions BatchDefinitions(const IXMLEnvironmentPtr& environment = nullptr)
{
    const TShippedDefinitions& s = Shipped();
    TBatchDefinitions d;
    d.VariableDefinitions = s.vdefs;
    d.SimulationConstants = s.sc;
    d.PredefinedStructures = s.pss;
    d.Regimens = &s.regimens;
    d.Environment = environment;
    d.PatientSchema = &PatientSchema();
    return d;
}

// Starts the thread and serves the main thread's event loop until it has
// finished; false when it did not end within a minute (a hung run).
inline bool RunToEnd(TBatchThread& thread)
{
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, [&loop] { loop.exit(1); });
    thread.start();
    return loop.exec() == 0;
}

// The log's lines, header first, read as Windows-1252 with CR LF line ends.
inline QStringList LogLines(const QString& fileName)
{
    const QByteArray bytes = ReadAll(fileName);
    EXPECT_TRUE(bytes.endsWith("\r\n")) << fileName.toStdString();
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << "every line ends with CR LF";
    QStringList lines = FromAnsi(bytes).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}
