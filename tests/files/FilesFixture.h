#pragma once
// What the tests of archives, import and export share: the patient schema, a
// new patient built the way the import commands prepare one, fixture files
// and small file helpers.

#include "AnalysisRegistry.h"
#include "KalvoErrors.h"
#include "Patient.h"
#include "XMLKSchema.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

inline QString FilesData(const QString& name) { return QStringLiteral(KALVO_TEST_DATA "/files/") + name; }

inline const TXMLKSchemaDoc& PatientSchema()
{
    static TXMLKSchemaDoc* schema = [] {
        auto* s = new TXMLKSchemaDoc();
        s->LoadFromFile(QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/Patient.xsd"));
        return s;
    }();
    return *schema;
}

// An empty patient as the import commands prepare it: the schema's required
// tree and the identity elements "Identifier", "BirthDate" and "CPR".
struct TNewPatient {
    TXMLDocument doc;
    IXMLPatientPtr patient;
    TNewPatient()
    {
        RegisterAnalysisClasses();
        RegisterPatientRoot(doc);
        PatientSchema().CreateChildTree(doc.CreateRoot(QStringLiteral("Patient")), nullptr);
        patient = doc.Root<IXMLPatient>();
        for (const char* name : {"Identifier", "BirthDate", "CPR"})
            PatientSchema().InsertNode(patient->Maindata(), QLatin1String(name));
    }
};

// A patient document loaded from a file with the analysis classes bound.
struct TLoadedPatient {
    TXMLDocument doc;
    IXMLPatientPtr patient;
    explicit TLoadedPatient(const QString& fileName)
    {
        RegisterAnalysisClasses();
        RegisterPatientRoot(doc);
        doc.LoadFromFile(fileName);
        patient = doc.Root<IXMLPatient>();
    }
};

inline QByteArray ReadAll(const QString& fileName)
{
    QFile f(fileName);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << fileName.toStdString();
    return f.readAll();
}

inline void WriteAll(const QString& fileName, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(fileName).path());
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << fileName.toStdString();
    f.write(bytes);
}

// The text with CR LF and lone CR turned into LF, for comparing golden files.
inline QByteArray Lf(QByteArray text)
{
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

// Every file and link below dir, relative to it, sorted.
inline QStringList TreeOf(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Compares a result with a golden file; with KALVO_UPDATE_GOLDEN set, writes it instead.
inline void ExpectGolden(const QByteArray& actual, const QString& golden)
{
    if (qEnvironmentVariableIsSet("KALVO_UPDATE_GOLDEN")) {
        WriteAll(golden, actual);
        return;
    }
    EXPECT_EQ(Lf(actual).toStdString(), Lf(ReadAll(golden)).toStdString()) << golden.toStdString();
}
