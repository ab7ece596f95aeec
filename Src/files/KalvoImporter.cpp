#include "KalvoImporter.h"

#include "Kalvo2000Format.h"
#include "Date.h"
#include "InputLimits.h"
#include "MathLib.h"
#include "Picture.h"
#include "Point.h"
#include "SimulationFrames.h"
#include "SimulationIntf.h"
#include "StringLib.h"
#include "XMLKSchema.h"

#include <QByteArray>

namespace {

constexpr int kMaxLineLength = 129;
constexpr int kMaxDataSets = 9;

const QString kEnd = QStringLiteral("END");

// The articulator's file names of the first form and the groups and points
// they stand for; the second form appends "2" to both the name and the group.
struct TArticulatorName {
    const char* file;
    const char* group;
    const char* point;
    bool second;
};
const TArticulatorName kArticulatorNames[] = {
    {"aiii", "LowerMain", "iii", true},    {"acim", "LowerMain", "cim", true},
    {"aiiil", "LowerMain", "iiil", true},  {"aciml", "LowerMain", "ciml", true},
    {"aLIMi", "LowerSym", "LIMi", true},   {"aMMMi", "LowerSym", "MMMi", true},
    {"aisi", "UpperMain", "isi", true},    {"acsm", "UpperMain", "csm", true},
    {"aisil", "UpperMain", "isil", true},  {"acsml", "UpperMain", "csml", true},
    {"aLIMs", "UpperSym", "LIMs", true},   {"aMMMs", "UpperSym", "MMMs", true},
    {"acsc", "UpperSplit", "csc", true},   {"acsp", "UpperSplit", "csp", true},
    {"acscl", "UpperSplit", "cscl", true}, {"acspl", "UpperSplit", "cspl", true},
    {"apm", "UpperCaud", "pm", false},     {"apml", "UpperCaud", "pml", false},
};

// The point id ("Group.id") of an articulator file name; empty when unknown.
QString ArticulatorPointId(const QString& name)
{
    for (const TArticulatorName& a : kArticulatorNames) {
        const QString file = QLatin1String(a.file);
        if (name == file)
            return QLatin1String(a.group) + QLatin1Char('.') + QLatin1String(a.point);
        if (a.second && name == file + QLatin1Char('2'))
            return QLatin1String(a.group) + QStringLiteral("2.") + QLatin1String(a.point);
    }
    return {};
}

QString Hundredths(int x, int y, QChar separator)
{
    return FloatToStrDot(x) + separator + FloatToStrDot(y);
}

} // namespace

void TKalvoImporter::PadToFourDigits(int number, QString& text)
{
    if (number < 0)
        text = QStringLiteral("0000");
    else
        text = QString::number(number).rightJustified(4, QLatin1Char('0'));
}

void TKalvoImporter::Fail(const QString& expected, const QString& found) const
{
    throw EImportError(QStringLiteral("%1, line %2: expected %3, found '%4'")
                           .arg(FFileName)
                           .arg(FLineNo)
                           .arg(expected, found));
}

QString TKalvoImporter::ReadLine(const QString& expected)
{
    ++FLineNo;
    if (FPos >= FText.size())
        throw EImportError(QStringLiteral("%1, line %2: expected %3, found the end of the file")
                               .arg(FFileName)
                               .arg(FLineNo)
                               .arg(expected));
    const qsizetype start = FPos;
    QString line;
    ReadTextLine(FText, FPos, line);
    // Text of the 2000 generation holds no NUL (the line reader ends a line at
    // one); a file that does is of another kind (UTF-16 without its mark, binary).
    if (FPos > start && FText[FPos - 1] == QChar(0))
        throw EImportError(QStringLiteral("%1, line %2: expected %3, found a NUL byte: the file is no text in the "
                                          "system's 8-bit code page (perhaps UTF-16)")
                               .arg(FFileName)
                               .arg(FLineNo)
                               .arg(expected));
    // A line that filled the reader without its line end goes on in the file.
    if (line.size() >= kMaxLineLength && FPos - start == line.size() && FPos < FText.size())
        throw EImportError(QStringLiteral("%1, line %2: expected %3, found a line over %4 characters")
                               .arg(FFileName)
                               .arg(FLineNo)
                               .arg(expected)
                               .arg(kMaxLineLength));
    return TrimLeadingBlanks(line);
}

QString TKalvoImporter::ReadKeyed(const QString& key)
{
    const QString line = ReadLine(key);
    if (line == key)
        return {};
    if (!line.startsWith(key + QLatin1Char(' ')))
        Fail(key, line);
    return line.mid(key.size() + 1);
}

void TKalvoImporter::ReadKeyValueLine(const QString& key, QString& value)
{
    value = TrimLeadingBlanks(ReadKeyed(key));
}

double TKalvoImporter::Number(const QString& key, const QString& value) const
{
    try {
        return StrToFloatDot(value);
    } catch (const EConvertError&) {
        Fail(key, key + QLatin1Char(' ') + value);
    }
}

QString TKalvoImporter::WholeNumber(const QString& key, const QString& value) const
{
    bool ok = false;
    value.toInt(&ok);
    if (!ok)
        Fail(QStringLiteral("a whole number after %1").arg(key), key + QLatin1Char(' ') + value);
    return value;
}

QString TKalvoImporter::DateText(const QString& key, const QString& value, const QString& format) const
{
    if (value.isEmpty())
        return {};
    int y = 0, m = 0, d = 0;
    if (!DecodeDate(Number(key, value), y, m, d))
        Fail(QStringLiteral("a day number after %1").arg(key), key + QLatin1Char(' ') + value);
    return QDate(y, m, d).toString(format);
}

void TKalvoImporter::ImportKalvo2000(const QString& Filename, const IXMLPatientPtr& Patient,
                                     const IXMLEnvironmentPtr& /*Environment*/, const TXMLKSchemaDoc& PatientSchema)
{
    if (!Patient)
        throw EXMLError(QStringLiteral("No patient to import into"));
    FFileName = Filename;
    FLineNo = 0;
    FPos = 0;
    // A regular file of bounded size: a FIFO or device would block or never end.
    const QByteArray bytes = ReadBoundedFile(NativePath(Filename), InputLimits::MaxDocumentSize);
    try {
        FText = OutsideText(bytes, Filename, TTextFormat::TextOlder);
    } catch (const EXMLParseError& e) {
        throw EImportError(e.Message());
    }
    struct TRelease {
        QString& text;
        ~TRelease() { text.clear(); }
    } release{FText};
    ImportKalvo2000Patient(Patient, PatientSchema);
}

void TKalvoImporter::ImportKalvo2000Patient(const IXMLPatientPtr& Patient, const TXMLKSchemaDoc& Schema)
{
    ReadLine(QStringLiteral("PATIENT"));
    const IXMLMaindataPtr main = Patient->Maindata();
    auto set = [&](const char* element, const QString& value) {
        if (main)
            main->SetChildText(QLatin1String(element), value);
    };
    auto remove = [&](const char* element) {
        if (main)
            if (const IXMLNodePtr n = main->ChildNode(QLatin1String(element)))
                main->RemoveChild(n);
    };
    set("Identifier", ReadKeyed(QStringLiteral("ID")));
    set("FirstName", ReadKeyed(QStringLiteral("NAME")));
    set("LastName", ReadKeyed(QStringLiteral("SURNAME")));

    const QString birth = QStringLiteral("BIRTHDATE");
    const QString cpr = QStringLiteral("CPR");
    const QString line = ReadLine(QStringLiteral("BIRTHDATE or CPR"));
    if (line == birth || line.startsWith(birth + QLatin1Char(' '))) {
        set("BirthDate", DateText(birth, line.mid(birth.size() + 1), QStringLiteral("yyyy-MM-dd")));
        remove("CPR");
    } else if (line == cpr || line.startsWith(cpr + QLatin1Char(' '))) {
        QString day, serial;
        SplitAtChar(QLatin1Char('-'), line.mid(cpr.size() + 1), day, serial);
        bool ok = false;
        const int code = serial.left(4).toInt(&ok);
        if (day.isEmpty() || !ok)
            Fail(QStringLiteral("a person number (day number, '-', four digits)"), line);
        QString digits;
        PadToFourDigits(code, digits);
        set("CPR", DateText(cpr, day, QStringLiteral("ddMMyy")) + QLatin1Char('-') + digits);
        remove("BirthDate");
    } else {
        Fail(QStringLiteral("BIRTHDATE or CPR"), line);
    }
    set("EthnicGroup", ReadKeyed(QStringLiteral("ETHNIC_GROUP")));
    set("Sex", ReadKeyed(QStringLiteral("SEX")));
    set("Keywords", ReadKeyed(QStringLiteral("KEYWORDS")));
    ImportKalvo2000Stages(Patient, Schema);
    ImportKalvo2000Simulations(Patient, Schema);
}

void TKalvoImporter::ReadList(const QString& keyword, const QString& item, const std::function<void()>& readItem)
{
    const QString line = ReadLine(keyword);
    if (!line.startsWith(keyword))
        Fail(keyword, line);
    while (ReadLine(item + QStringLiteral(" or END")) != kEnd)
        readItem();
}

IXMLNodePtr TKalvoImporter::AppendDataSet(const IXMLNodePtr& list, const QString& name, const QString& plural,
                                          const TXMLKSchemaDoc& Schema)
{
    if (!list)
        throw EXMLError(QStringLiteral("The patient has no list of %1").arg(plural));
    if (list->ChildNodesNamed(name).size() >= size_t(kMaxDataSets))
        Fail(QStringLiteral("END after %1 %2").arg(kMaxDataSets).arg(plural), name.toUpper());
    const IXMLNodePtr node = list->AddChild(name);
    Schema.CreateChildTree(node, nullptr);
    return node;
}

void TKalvoImporter::ImportKalvo2000Stages(const IXMLPatientPtr& Patient, const TXMLKSchemaDoc& Schema)
{
    ReadList(QStringLiteral("STAGES"), QStringLiteral("STAGE"), [&] { ImportKalvo2000Stage(Patient, Schema); });
}

void TKalvoImporter::ImportKalvo2000Stage(const IXMLPatientPtr& Patient, const TXMLKSchemaDoc& Schema)
{
    const IXMLNodePtr node = AppendDataSet(Patient->Stages(), QStringLiteral("Stage"), QStringLiteral("stages"), Schema);
    const IXMLStagePtr stage = std::dynamic_pointer_cast<IXMLStage>(node);
    if (!stage)
        throw EXMLError(QStringLiteral("A stage element is not bound to the stage class"));

    const QString ymd = QStringLiteral("yyyy-MM-dd");
    auto date = [&](const char* element) {
        const QString key = QStringLiteral("DATE");
        stage->SetChildText(QLatin1String(element), DateText(key, ReadKeyed(key), ymd), true);
    };
    stage->SetChildText(QStringLiteral("No"), WholeNumber(QStringLiteral("NO"), ReadKeyed(QStringLiteral("NO"))), true);
    const QString type = ReadKeyed(QStringLiteral("TYPE"));
    stage->SetChildText(QStringLiteral("Type"), type == QLatin1String("GA") ? QStringLiteral("GP") : type, true);
    date("Date");
    stage->SetChildText(QStringLiteral("Regimen"), ReadKeyed(QStringLiteral("REGIMEN")), true);
    date("DateOfRusStages");
    const QString rus = ReadKeyed(QStringLiteral("RUSSTAGES"));
    if (rus.size() == 13)
        stage->SetChildText(QStringLiteral("RusStages"),
                            QStringList{rus.mid(0, 2), rus.mid(2, 3), rus.mid(5, 3), rus.mid(8, 2), rus.mid(10, 3)}.join(
                                QLatin1Char('-')),
                            true);
    date("DateOfTeeth");
    stage->SetChildText(QStringLiteral("NoOfTeeth"), ReadKeyed(QStringLiteral("NO_OF_TEETH")), true);
    date("DateOfHeight");
    const QString height = ReadKeyed(QStringLiteral("HEIGHT"));
    if (!height.isEmpty())
        Number(QStringLiteral("HEIGHT"), height);
    stage->SetChildText(QStringLiteral("Height"), height, true);

    for (;;) {
        const QString line = ReadLine(QStringLiteral("an analysis block or END"));
        if (line == kEnd)
            return;
        if (line == QLatin1String("LATERAL"))
            ImportKalvo2000Lateral(stage, Schema);
        else if (line == QLatin1String("FRONTAL"))
            ImportKalvo2000Frontal(stage, Schema);
        else if (line == QLatin1String("UPPERBASAL"))
            ImportKalvo2000UpperArch(stage, Schema);
        else if (line == QLatin1String("LOWERBASAL"))
            ImportKalvo2000LowerArch(stage, Schema);
        else if (line == QLatin1String("ARTICULATOR"))
            ImportKalvo2000Articulator(stage, Schema);
    }
}

IXMLPointDataPtr TKalvoImporter::InsertSet(const IXMLStagePtr& Stage, const QString& view,
                                           const TXMLKSchemaDoc& Schema)
{
    if (const IXMLPointDataPtr existing = Stage->GetAnalysis(view))
        return existing;
    const IXMLNodePtr node = Schema.InsertNode(Stage, view);
    Schema.CreateChildTree(node, nullptr);
    const IXMLPointDataPtr set = std::dynamic_pointer_cast<IXMLPointData>(node);
    if (!set)
        throw EXMLError(QStringLiteral("A landmark set \"%1\" is not bound to its class").arg(view));
    return set;
}

void TKalvoImporter::ReadBlockHead(const IXMLPointDataPtr& set, const QString& picture)
{
    const QString key = QStringLiteral("DATE");
    set->SetChildText(QStringLiteral("Date"), DateText(key, ReadKeyed(key), QStringLiteral("yyyy-MM-dd")), true);
    const QString enlargement = QStringLiteral("ENLARGEMENT");
    const double e = Number(enlargement, ReadKeyed(enlargement));
    if (const IXMLPicturePtr pic = set->GetPicture(picture))
        pic->SetEnlargement(e);
}

bool TKalvoImporter::ReadLandmarksLine()
{
    const QString line = ReadLine(QStringLiteral("LANDMARKS"));
    if (line.startsWith(QLatin1String("LANDMARKS")))
        return true;
    if (line == kEnd)
        return false;
    Fail(QStringLiteral("LANDMARKS"), line);
}

void TKalvoImporter::ReadBlockEnd()
{
    const QString line = ReadLine(kEnd);
    if (line != kEnd)
        Fail(kEnd, line);
}

void TKalvoImporter::SplitLandmarkLine(const QString& line, QString& name, QString& rest) const
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    if (blank <= 0)
        Fail(QStringLiteral("a landmark name, a blank and its coordinates or [none]"), line);
    name = line.left(blank);
    rest = TrimLeadingBlanks(line.mid(blank));
}

void TKalvoImporter::ReadCoordinates(const QString& line, const QString& rest, int& x, int& y) const
{
    const QStringList parts = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool okX = false, okY = false;
    if (parts.size() == 2) {
        x = parts[0].toInt(&okX);
        y = parts[1].toInt(&okY);
    }
    if (!okX || !okY)
        Fail(QStringLiteral("two whole numbers or [none]"), line);
}

void TKalvoImporter::ReadLandmarks(const IXMLPointDataPtr& set,
                                   const std::function<QString(const QString&)>& rename,
                                   const std::function<void(const QString&, const IXMLPointPtr&, int, int)>& afterSet)
{
    const IXMLPointsPtr points = set->Points();
    if (!points)
        throw EXMLError(QStringLiteral("A landmark set without \"Points\""));
    for (;;) {
        const QString line = ReadLine(QStringLiteral("a landmark line or END"));
        if (line == kEnd)
            return;
        QString name, rest;
        SplitLandmarkLine(line, name, rest);
        if (rest == QLatin1String("[none]"))
            continue;
        int x = 0, y = 0;
        ReadCoordinates(line, rest, x, y);
        const QString id = rename ? rename(name) : name;
        if (id.isEmpty())
            continue;
        const IXMLPointPtr p = points->AddPoint(id);
        p->SetXY(x, y);
        if (afterSet)
            afterSet(name, p, x, y);
    }
}

void TKalvoImporter::ImportKalvo2000Lateral(const IXMLStagePtr& Stage, const TXMLKSchemaDoc& Schema)
{
    const IXMLPointDataPtr set = InsertSet(Stage, QStringLiteral("Lateral"), Schema);
    ReadBlockHead(set, QStringLiteral("Xray"));
    if (!ReadLandmarksLine())
        return;
    const QString type = Stage->StageType();
    const bool nasalLine = type == QLatin1String("AS") || type == QLatin1String("PS") || type == QLatin1String("SS");
    // re1's coordinates in the file, which the placement of re2 is relative to.
    int re1X = 0, re1Y = 0;
    const IXMLPointsPtr points = set->Points();
    auto rename = [&](const QString& name) -> QString {
        if (name == QLatin1String("nl1") || name == QLatin1String("nl2"))
            return nasalLine ? QLatin1Char('c') + name : QString();
        return name;
    };
    auto after = [&](const QString& name, const IXMLPointPtr& p, int x, int y) {
        if (name == QLatin1String("n")) {
            points->AddPoint(QStringLiteral("cbr1"))->SetXY(x, y);
        } else if (name == QLatin1String("re1")) {
            p->SetAttribute(QStringLiteral("HwRef"), Hundredths(x, y, QLatin1Char(' ')));
            p->SetXY(-10000, 6000);
            re1X = x;
            re1Y = y;
        } else if (name == QLatin1String("re2")) {
            p->SetAttribute(QStringLiteral("HwRef"), Hundredths(x, y, QLatin1Char(' ')));
            p->SetXY(-10000.0 + re1X - x, 6000.0 + re1Y - y);
        }
    };
    ReadLandmarks(set, rename, after);
    ReadBlockEnd();
}

void TKalvoImporter::ImportKalvo2000Frontal(const IXMLStagePtr& Stage, const TXMLKSchemaDoc& Schema)
{
    const IXMLPointDataPtr set = InsertSet(Stage, QStringLiteral("Frontal"), Schema);
    ReadBlockHead(set, QStringLiteral("Xray"));
    if (!ReadLandmarksLine())
        return;
    auto after = [](const QString& name, const IXMLPointPtr& p, int x, int y) {
        if (name == QLatin1String("re1")) {
            p->SetAttribute(QStringLiteral("Original"), Hundredths(x, y, QLatin1Char(';')));
            p->SetXY(-8000, 6000);
        }
    };
    ReadLandmarks(set, nullptr, after);
    ReadBlockEnd();
}

namespace {

// The corners of a model picture after its landmarks: re2 lies as far above
// re1 as the file's "ref2"; a block without "ref2" reads it as 0.
void PlaceArchCorners(const IXMLPointDataPtr& set)
{
    const IXMLPointsPtr points = set->Points();
    const IXMLPointPtr ref2 = points->GetPoint(QStringLiteral("ref2"));
    const double y = ref2 && ref2->GetExists() ? ref2->GetY() : 0;
    points->AddPoint(QStringLiteral("re1"))->SetAttribute(QStringLiteral("HwRef"), QStringLiteral("0 0"));
    const IXMLPointPtr re2 = points->AddPoint(QStringLiteral("re2"));
    re2->SetXY(-10000, y + 6000);
    re2->SetAttribute(QStringLiteral("HwRef"), QStringLiteral("0 ") + FloatToStrDot(y));
}

} // namespace

void TKalvoImporter::ImportKalvo2000Arch(const IXMLStagePtr& Stage, const QString& view, const QString& corner,
                                         bool dropLast, const TXMLKSchemaDoc& Schema)
{
    const IXMLPointDataPtr set = InsertSet(Stage, view, Schema);
    ReadBlockHead(set, QStringLiteral("Model"));
    if (!ReadLandmarksLine())
        return;
    const IXMLPointsPtr points = set->Points();
    if (!points)
        throw EXMLError(QStringLiteral("A landmark set without \"Points\""));
    points->AddPoint(QStringLiteral("re1"))->SetXY(-10000, 6000);
    points->AddPoint(QStringLiteral("re2"))->SetXY(-10000, 0);
    ReadLandmarks(set,
                  [&](const QString& name) -> QString {
                      if (name == corner + QLatin1Char('1'))
                          return QStringLiteral("ref1");
                      if (name == corner + QLatin1Char('2'))
                          return QStringLiteral("ref2");
                      return dropLast ? name.left(name.size() - 1) : name;
                  },
                  nullptr);
    PlaceArchCorners(set);
    ReadBlockEnd();
}

void TKalvoImporter::ImportKalvo2000UpperArch(const IXMLStagePtr& Stage, const TXMLKSchemaDoc& Schema)
{
    // The upper arch's names end with a letter of the jaw that the set does not keep.
    ImportKalvo2000Arch(Stage, QStringLiteral("UpperArch"), QStringLiteral("reub"), true, Schema);
}

void TKalvoImporter::ImportKalvo2000LowerArch(const IXMLStagePtr& Stage, const TXMLKSchemaDoc& Schema)
{
    ImportKalvo2000Arch(Stage, QStringLiteral("LowerArch"), QStringLiteral("relb"), false, Schema);
}

void TKalvoImporter::ImportKalvo2000Articulator(const IXMLStagePtr& Stage, const TXMLKSchemaDoc& Schema)
{
    const IXMLPointDataPtr set = InsertSet(Stage, QStringLiteral("Articulator"), Schema);
    if (const auto art = std::dynamic_pointer_cast<IXMLArticulatorData>(set))
        art->Init(Stage->Lateral());
    const QString date = QStringLiteral("DATE");
    set->SetChildText(QStringLiteral("Date"), DateText(date, ReadKeyed(date), QStringLiteral("yyyy-MM-dd")), true);
    const QString pin = QStringLiteral("PINHEIGHT");
    const QString height = ReadKeyed(pin);
    if (!height.isEmpty())
        Number(pin, height);
    set->SetChildText(QStringLiteral("PinHeight"), height.isEmpty() ? QStringLiteral("0") : height, true);
    if (!ReadLandmarksLine())
        return;
    for (;;) {
        const QString line = ReadLine(QStringLiteral("a landmark line or END"));
        if (line == kEnd)
            break;
        QString name, rest;
        SplitLandmarkLine(line, name, rest);
        if (rest == QLatin1String("[none]"))
            continue;
        int a = 0, b = 0, c = 0;
        try {
            ParseIntTriple(a, b, c, rest);
        } catch (const EConvertError&) {
            Fail(QStringLiteral("three whole numbers or [none]"), line);
        }
        const QString id = ArticulatorPointId(name);
        const IXMLPointPtr p = id.isEmpty() ? nullptr : set->GetPoint(id);
        if (!p)
            continue;
        // In real numbers: the negation of the smallest int has no int.
        p->SetXY(-double(a), -double(b));
        p->SetZ(c);
    }
    ReadBlockEnd();
}

void TKalvoImporter::ImportKalvo2000Simulations(const IXMLPatientPtr& Patient, const TXMLKSchemaDoc& Schema)
{
    ReadList(QStringLiteral("SIMULATIONS"), QStringLiteral("SIMULATION"),
             [&] { ImportKalvo2000Simulation(Patient, Schema); });
}

void TKalvoImporter::ImportKalvo2000Simulation(const IXMLPatientPtr& Patient, const TXMLKSchemaDoc& Schema)
{
    const IXMLNodePtr sim =
        AppendDataSet(Patient->Simulations(), QStringLiteral("Simulation"), QStringLiteral("simulations"), Schema);

    QString value;
    ReadKeyValueLine(QStringLiteral("NO"), value);
    sim->SetChildText(QStringLiteral("No"), WholeNumber(QStringLiteral("NO"), value), true);
    ReadKeyValueLine(QStringLiteral("TYPE"), value);
    sim->SetChildText(QStringLiteral("Type"), value, true);
    ReadKeyValueLine(QStringLiteral("REFERENCE_1"), value);
    sim->SetChildText(QStringLiteral("Reference1"), value.isEmpty() ? QStringLiteral("None") : value, true);
    ReadKeyValueLine(QStringLiteral("REFERENCE_2"), value);
    sim->SetChildText(QStringLiteral("Reference2"), value.isEmpty() ? QStringLiteral("None") : value, true);
    ReadKeyValueLine(QStringLiteral("TREATMENT_SCENARIO"), value);
    sim->SetChildText(QStringLiteral("TreatmentScenario"), value, true);

    for (const TKalvo2000SimulationKey& k : kKalvo2000SimulationKeys) {
        const QString key = QLatin1String(k.key);
        ReadKeyValueLine(key, value);
        IXMLNodePtr frame = sim->ChildNode(QLatin1String(k.frame));
        if (!frame)
            frame = Schema.InsertNode(sim, QLatin1String(k.frame));
        const QString element = QLatin1String(k.element);
        if (k.number) {
            frame->SetChildText(element, FloatToStrDot(Number(key, value)), true);
        } else if (element == QLatin1String("MaxRotCent")) {
            frame->SetChildText(element, value.toLower(), true);
        } else if (element == QLatin1String("OlfAdjustCent")) {
            const QString centre = OlfAdjustCentFrom2000(value);
            if (!centre.isEmpty())
                frame->SetChildText(element, centre, true);
        } else if (element == QLatin1String("Extractions")) {
            const auto arch = std::dynamic_pointer_cast<IXMLArchChangeFrame>(frame);
            const bool lower = value == QLatin1String("FourBicuspids") || value == QLatin1String("LowerBicuspids");
            const bool upper = value == QLatin1String("FourBicuspids") || value == QLatin1String("UpperBicuspids");
            for (const auto& [marked, teeth] : {std::pair{lower, arch ? arch->GetLowerExtractions() : nullptr},
                                                std::pair{upper, arch ? arch->GetUpperExtractions() : nullptr}})
                if (marked && teeth)
                    for (const char* tooth : {"l4", "r4"})
                        teeth->SetTooth(QLatin1String(tooth), QStringLiteral("Missing"));
        } else {
            frame->SetChildText(element, value, true);
        }
    }
    ReadBlockEnd();
}
