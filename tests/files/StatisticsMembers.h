#pragma once
// Members of a statistics group made from a few patient documents: each one
// with an identifier of its own, a sex and a birth date drawn from a seed, and
// its stored stage landmarks moved by up to 2 mm; and a patient as the program
// saves it. Shared by the tests and the benchmark of statistics groups.

#include "FileBugs.h"
#include "Patient.h"
#include "Point.h"

#include <QDir>
#include <QStringList>

#include <random>

// Writes the patient of source to target as the program saves it after opening
// it: upgraded and recomputed with the definitions d (the shipped ones), with the
// computed elements a saved patient holds.
template <class TDefinitions>
void WriteOpenedPatient(const QString& source, const QString& target, TDefinitions& d)
{
    TXMLDocument doc;
    RegisterPatientRoot(doc);
    doc.LoadFromFile(source);
    UpgradePatientDocument(doc.Root<IXMLPatient>(), d.sc, d.pss, &d.regimens);
    QStringList messages;
    doc.Root<IXMLPatient>()->UpdateAll(d.vdefs, d.sc, d.pss, messages);
    doc.SaveToFile(target);
}

// Moves every stored landmark coordinate of the node's subtree by up to 2 mm.
inline void JitterLandmarks(const IXMLNodePtr& node, std::mt19937& random)
{
    std::uniform_real_distribution<double> offset(-200, 200);
    for (int i = 0; i < node->ChildCount(); ++i) {
        const IXMLNodePtr child = node->Child(i);
        if (const auto point = std::dynamic_pointer_cast<IXMLPoint>(child)) {
            point->SetXY(point->GetX() + offset(random), point->GetY() + offset(random));
            continue;
        }
        JitterLandmarks(child, random);
    }
}

// Writes count members "M<i>.k4xd" into folder, member i made from sources[i %
// sources.size()]; the same seed gives the same files. Returns their paths in order.
inline QStringList WriteStatisticsMembers(const QString& folder, int count, const QStringList& sources, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> days(0, 6 * 365);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        TXMLDocument doc;
        RegisterPatientRoot(doc);
        doc.LoadFromFile(sources[i % sources.size()]);
        const IXMLPatientPtr patient = doc.Root<IXMLPatient>();
        const IXMLMaindataPtr md = patient->Maindata();
        md->SetChildText(QStringLiteral("Identifier"), QStringLiteral("M%1").arg(i));
        md->SetChildText(QStringLiteral("Sex"), random() % 2 ? QStringLiteral("Male") : QStringLiteral("Female"));
        if (const IXMLDatePtr birth = md->BirthDateNode())
            birth->SetDate(birth->GetDate() - days(random));
        JitterLandmarks(patient->Stages(), random);
        files << QDir(folder).filePath(QStringLiteral("M%1.k4xd").arg(i));
        doc.SaveToFile(files.back());
    }
    return files;
}
