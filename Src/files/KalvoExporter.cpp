#include "KalvoExporter.h"

#include "Kalvo2000Format.h"
#include "KalvoArchive.h"

#include "Date.h"
#include "KalvoErrors.h"
#include "MathLib.h"
#include "Picture.h"
#include "Point.h"
#include "SimulationFrames.h"
#include "SimulationIntf.h"
#include "StringLib.h"

#include <QDate>
#include <QFile>

namespace {

// The landmark names of a list file: its first line is a heading; each later
// line names a landmark by its text before the first blank; empty lines are skipped.
QStringList LoadPointList(const QString& fileName)
{
    QFile f(NativePath(fileName));
    if (!f.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open the landmark list %1: %2").arg(fileName, f.errorString()));
    QStringList names;
    bool first = true;
    while (!f.atEnd()) {
        QByteArray line;
        ReadAnsiLine(f, line);
        if (first) {
            first = false;
            continue;
        }
        const QString name = FromAnsi(line).section(QLatin1Char(' '), 0, 0);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

IXMLNodePtr ChildOf(const IXMLNodePtr& node, const char* name)
{
    return node ? node->ChildNode(QLatin1String(name)) : nullptr;
}

void RemoveChildNamed(const IXMLNodePtr& node, const char* name)
{
    if (const IXMLNodePtr c = ChildOf(node, name))
        node->RemoveChild(c);
}

// The set's landmark id as a point with both coordinates; null otherwise.
IXMLPointPtr SetPoint(const IXMLPointDataPtr& set, const char* id)
{
    const QString name = QLatin1String(id);
    return set->GetPointExists(name) ? set->GetPoint(name) : nullptr;
}

// The 2000 generation's bone-stage letters: the stored text without its four dashes.
QString RusStagesLetters(const QString& text)
{
    if (text.isEmpty())
        return {};
    return text.mid(0, 2) + text.mid(3, 3) + text.mid(7, 3) + text.mid(11, 2) + text.mid(14, 3);
}

QString DateText(const IXMLNodePtr& node, const char* child)
{
    return TKalvoExporter::ExportDateToSerial(node->ChildText(QLatin1String(child)));
}

} // namespace

TKalvoExporter::TKalvoExporter(const QString& Path)
{
    const QString folder =
        Path.endsWith(QLatin1Char('\\')) || Path.endsWith(QLatin1Char('/')) ? Path : Path + QLatin1Char('/');
    FLateralPoints = LoadPointList(folder + QStringLiteral("Lateral.dat"));
    FFrontalPoints = LoadPointList(folder + QStringLiteral("Frontal.dat"));
    FUpperArchPoints = LoadPointList(folder + QStringLiteral("UpperBasal.dat"));
    FLowerArchPoints = LoadPointList(folder + QStringLiteral("LowerBasal.dat"));
}

void TKalvoExporter::InsertPictureTransformation(const IXMLNodePtr& Picture, double X, double Y, double Rotation)
{
    if (!Picture)
        return;
    const IXMLNodePtr enlargement = Picture->ChildNode(QStringLiteral("Enlargement"));
    const int at = enlargement ? Picture->IndexOf(enlargement) + 1 : 0;
    const IXMLNodePtr t = Picture->InsertChild(QStringLiteral("Translation"), at);
    t->AddChild(QStringLiteral("X"))->SetText(FloatToStrDot(X / 100));
    t->AddChild(QStringLiteral("Y"))->SetText(FloatToStrDot(Y / 100));
    Picture->InsertChild(QStringLiteral("Rotation"), at + 1)->SetText(FloatToStrDot(Rotation));
}

void TKalvoExporter::RemovePictureTransformation(const IXMLNodePtr& Picture)
{
    RemoveChildNamed(Picture, "Translation");
    RemoveChildNamed(Picture, "Rotation");
}

QString TKalvoExporter::ExportDateToSerial(const QString& Date)
{
    const QDate d = QDate::fromString(Date, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return {};
    const double serial = EncodeDate(d.year(), d.month(), d.day());
    return serial < 0 ? QString() : FloatToStrDot(serial);
}

void TKalvoExporter::PrettyPrintNode(QIODevice& FS, const IXMLNodePtr& Node, const QString& Indent)
{
    // The archive's writer with every letter beyond ASCII as a character
    // reference: the older generation reads the document in Windows-1252 and it
    // has no declaration, so that only ASCII is the same text to every XML
    // reader, the older generation's, this program's and any other.
    PrettyPrintNodeAnsi(FS, Node, Indent, true);
}

void TKalvoExporter::ExportKalvo2005(const QString& Filename, const IXMLPatientPtr& Patient,
                                     const IXMLEnvironmentPtr& /*Environment*/)
{
    if (!Patient || !Patient->IsBound())
        throw EXMLError(QStringLiteral("No patient to export"));
    // Every change is made to a copy, so the open patient stays exactly as it is.
    TXMLDocument copy;
    RegisterPatientRoot(copy);
    copy.Raw().append_copy(Patient->Node());
    const IXMLPatientPtr patient = copy.Root<IXMLPatient>();
    if (!patient)
        throw EXMLError(QStringLiteral("The copy of the patient is not a patient"));

    const std::vector<IXMLStagePtr> stages = patient->Stages() ? patient->Stages()->ChildrenAs<IXMLStage>()
                                                               : std::vector<IXMLStagePtr>{};
    const IXMLPointDataPtr base = stages.empty() ? nullptr : stages.front()->Lateral();
    const IXMLPointPtr base1 = base ? SetPoint(base, "re1") : nullptr;
    // Without both corners on the first stage there is nothing to place the others by.
    if (base1 && SetPoint(base, "re2")) {
        const double x1 = base1->GetX(), y1 = base1->GetY();
        for (const IXMLStagePtr& stage : stages) {
            const IXMLPointDataPtr lateral = stage->Lateral();
            const IXMLPointPtr r1 = lateral ? SetPoint(lateral, "re1") : nullptr;
            const IXMLPointPtr r2 = lateral ? SetPoint(lateral, "re2") : nullptr;
            if (!r1 || !r2)
                continue;
            const double x = r1->GetX(), y = r1->GetY();
            const double rotation = -RadToDeg(LineAngleAlt(x, y, r2->GetX(), r2->GetY()));
            InsertPictureTransformation(lateral->ChildNode(QStringLiteral("Xray")), x - x1, y1 - y, rotation);
            RemoveChildNamed(lateral, "PhotoPoints");
            const IXMLNodePtr photo = lateral->ChildNode(QStringLiteral("Photo"));
            InsertPictureTransformation(photo, 0, 0, 0);
            RemoveChildNamed(photo, "Filters");
        }
    }
    if (const IXMLSimulationsPtr sims = patient->Simulations())
        for (const IXMLNodePtr& sim : sims->ChildNodesNamed(QStringLiteral("Simulation")))
            RenameChildNode(sim, QStringLiteral("ToothAdjustment"), QStringLiteral("TeethAdjustment"));
    IXMLNodePtr properties = patient->ChildNode(QStringLiteral("Properties"));
    if (!properties)
        properties = patient->InsertChild(QStringLiteral("Properties"), 0);
    properties->SetChildText(QStringLiteral("Version"), QLatin1String(kKalvo2005DocumentVersion), true);

    SaveFileAtomically(Filename, [&](QIODevice& f) { PrettyPrintNode(f, patient); });
}

void TKalvoExporter::ExportKalvo2000(const QString& Filename, const IXMLPatientPtr& Patient,
                                     const IXMLEnvironmentPtr& /*Environment*/)
{
    if (!Patient || !Patient->IsBound())
        throw EXMLError(QStringLiteral("No patient to export"));
    SaveFileAtomically(Filename, [&](QIODevice& f) { ExportKalvo2000Patient(f, Patient); });
}

void TKalvoExporter::ExportKalvo2000Patient(QIODevice& F, const IXMLPatientPtr& Patient)
{
    const IXMLMaindataPtr main = Patient->Maindata();
    auto text = [&](const char* name) { return main ? main->ChildText(QLatin1String(name)) : QString(); };
    WriteAnsiLine(F, QStringLiteral("PATIENT"));
    WriteAnsiLine(F, QStringLiteral("  ID ") + Patient->GetPatientIdentifier());
    WriteAnsiLine(F, QStringLiteral("  NAME ") + text("FirstName"));
    WriteAnsiLine(F, QStringLiteral("  SURNAME ") + text("LastName"));
    // The reader takes a person number as the day number of its birth date and
    // its serial; one that does not read that way goes out as the birth date.
    const IXMLCPRPtr cpr = main ? main->CPRNode() : nullptr;
    const double cprDate = cpr ? cpr->GetDate() : -1;
    const int code = cpr ? cpr->GetCode() : -1;
    if (cpr && cprDate >= 0 && code >= 0) {
        QString digits = QString::number(code).rightJustified(4, QLatin1Char('0'));
        WriteAnsiLine(F, QStringLiteral("  CPR ") + FloatToStrDot(cprDate) + QLatin1Char('-') + digits);
    } else {
        WriteAnsiLine(F, QStringLiteral("  BIRTHDATE ") + ExportDateToSerial(text("BirthDate")));
    }
    WriteAnsiLine(F, QStringLiteral("  ETHNIC_GROUP ") + text("EthnicGroup"));
    WriteAnsiLine(F, QStringLiteral("  SEX ") + text("Sex"));
    WriteAnsiLine(F, QStringLiteral("  KEYWORDS ") + text("Keywords"));
    WriteAnsiLine(F, QStringLiteral("  STAGES"));
    if (const IXMLStagesPtr stages = Patient->Stages())
        for (const IXMLStagePtr& stage : stages->ChildrenAs<IXMLStage>())
            ExportKalvo2000Stage(F, stage);
    WriteAnsiLine(F, QStringLiteral("  END"));
    WriteAnsiLine(F, QStringLiteral("  SIMULATIONS"));
    if (const IXMLSimulationsPtr sims = Patient->Simulations())
        for (const IXMLSimulationPtr& sim : sims->ChildrenAs<IXMLSimulation>())
            ExportKalvo2000Simulation(F, sim);
    WriteAnsiLine(F, QStringLiteral("  END"));
    WriteAnsiLine(F, QStringLiteral("END"));
}

void TKalvoExporter::ExportKalvo2000Stage(QIODevice& F, const IXMLStagePtr& Stage)
{
    const QString type = Stage->StageType();
    WriteAnsiLine(F, QStringLiteral("    STAGE"));
    WriteAnsiLine(F, QStringLiteral("      NO ") + Stage->No());
    WriteAnsiLine(F, QStringLiteral("      TYPE ") + (type == QLatin1String("GP") ? QStringLiteral("GA") : type));
    const QString date = DateText(Stage, "Date");
    WriteAnsiLine(F, QStringLiteral("      DATE ") + date);
    WriteAnsiLine(F, QStringLiteral("      REGIMEN ") + Stage->RegimenName());
    WriteAnsiLine(F, QStringLiteral("      DATE ") + DateText(Stage, "DateOfRusStages"));
    WriteAnsiLine(F, QStringLiteral("      RUSSTAGES ") + RusStagesLetters(Stage->ChildText(QStringLiteral("RusStages"))));
    WriteAnsiLine(F, QStringLiteral("      DATE ") + DateText(Stage, "DateOfTeeth"));
    WriteAnsiLine(F, QStringLiteral("      NO_OF_TEETH ") + Stage->ChildText(QStringLiteral("NoOfTeeth")));
    WriteAnsiLine(F, QStringLiteral("      DATE ") + DateText(Stage, "DateOfHeight"));
    WriteAnsiLine(F, QStringLiteral("      HEIGHT ") + Stage->ChildText(QStringLiteral("Height")));
    auto block = [&](const char* keyword, const IXMLPointDataPtr& set, const QStringList& points) {
        if (!set)
            return;
        const IXMLPicturePtr xray = set->Xray();
        WriteAnsiLine(F, QStringLiteral("      ") + QLatin1String(keyword));
        WriteAnsiLine(F, QStringLiteral("        DATE ") + date);
        WriteAnsiLine(F, QStringLiteral("        ENLARGEMENT ") + (xray ? FloatToStrDot(xray->GetEnlargement()) : QStringLiteral("0")));
        WriteAnsiLine(F, QStringLiteral("        LANDMARKS"));
        ExportKalvo2000Landmarks(F, set, points);
        WriteAnsiLine(F, QStringLiteral("        END"));
        WriteAnsiLine(F, QStringLiteral("      END"));
    };
    block("LATERAL", Stage->Lateral(), FLateralPoints);
    block("FRONTAL", Stage->Frontal(), FFrontalPoints);
    WriteAnsiLine(F, QStringLiteral("    END"));
}

void TKalvoExporter::ExportKalvo2000Landmarks(QIODevice& F, const IXMLPointDataPtr& Set, const QStringList& Points)
{
    const QString indent(10, QLatin1Char(' '));
    for (const QString& name : Points) {
        if (!Set->GetPointExists(name)) {
            WriteAnsiLine(F, indent + name + QStringLiteral(" [none]"));
            continue;
        }
        const IXMLPointPtr p = Set->GetPoint(name);
        const QString hwRef = p->GetAttribute(QStringLiteral("HwRef"));
        WriteAnsiLine(F, indent + name + QLatin1Char(' ') +
                             (hwRef.isEmpty() ? QString::number(RoundEven(p->GetX())) + QLatin1Char(' ') +
                                                    QString::number(RoundEven(p->GetY()))
                                              : hwRef));
    }
}

void TKalvoExporter::ExportKalvo2000Simulation(QIODevice& F, const IXMLSimulationPtr& Simulation)
{
    auto reference = [&](const char* key, const QString& value) {
        WriteAnsiLine(F, QStringLiteral("      ") + QLatin1String(key) +
                             (value == QLatin1String("None") ? QString() : QLatin1Char(' ') + value));
    };
    WriteAnsiLine(F, QStringLiteral("    SIMULATION"));
    WriteAnsiLine(F, QStringLiteral("      NO ") + Simulation->No());
    WriteAnsiLine(F, QStringLiteral("      TYPE ") + Simulation->GetSimulationType());
    reference("REFERENCE_1", Simulation->GetReference1());
    reference("REFERENCE_2", Simulation->GetReference2());
    WriteAnsiLine(F, QStringLiteral("      TREATMENT_SCENARIO ") + Simulation->GetTreatmentScenario());
    for (const TKalvo2000SimulationKey& k : kKalvo2000SimulationKeys) {
        const IXMLNodePtr frame = Simulation->ChildNode(QLatin1String(k.frame));
        QString value = frame ? frame->ChildText(QLatin1String(k.element)) : QString();
        const QString element = QLatin1String(k.element);
        if (k.number) {
            value = FloatToStrDot(StrToFloatDot(value));
        } else if (element == QLatin1String("MaxRotCent")) {
            if (!value.isEmpty())
                value[0] = value[0].toUpper();
        } else if (element == QLatin1String("OlfAdjustCent")) {
            // A centre the older generation has no name for goes out with an empty
            // value, not left out: the reader takes a simulation's keyed lines by
            // their place, so a missing line would shift every key after it. The
            // reader then sets no centre.
            value = OlfAdjustCentTo2000(value);
        }
        WriteAnsiLine(F, QStringLiteral("      ") + QLatin1String(k.key) + QLatin1Char(' ') + value);
    }
    WriteAnsiLine(F, QStringLiteral("    END"));
}
