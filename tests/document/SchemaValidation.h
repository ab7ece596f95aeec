#pragma once
// Validation of a patient document against the shipped schema by libxml2's
// validator, for the tests that check a written or shipped document.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <gtest/gtest.h>

inline QString PatientSchemaPath() { return QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/Patient.xsd"); }

// Runs xmllint on the file against the patient schema; the validator's output on failure.
inline ::testing::AssertionResult ValidatesWithXmllint(const QString& file)
{
    const QString xmllint = QStandardPaths::findExecutable("xmllint");
    if (xmllint.isEmpty())
        return ::testing::AssertionFailure() << "xmllint is not installed";
    QProcess p;
    p.start(xmllint, {"--noout", "--nonet", "--schema", PatientSchemaPath(), file});
    if (!p.waitForFinished(30000))
        return ::testing::AssertionFailure() << "xmllint did not finish";
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << QString::fromUtf8(p.readAllStandardError()).toStdString();
}
