#pragma once
// What a statistics group keeps of a loaded member: the values its mean, its
// table and the drawing of its tracings read, taken from the member's loaded,
// upgraded and recomputed document, which is then dropped. A recomputed demo
// patient's document holds some 25,000 nodes (about 4 MB with its bindings);
// these values and the compressed document text take a twentieth of that, so a
// group of thousands of members fits into a workstation's memory.

#include "Patient.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// The analyses whose values a group keeps, in this order: the mean averages
// the first four, the table writes variable rows of all five.
inline constexpr int kStatisticsAnalyses = 5;
const QStringList& StatisticsAnalysisNames();

// An age element of a stage's CDS as its interface reads it.
struct TStatisticsAge {
    // GetValid: the element exists and its text is not empty.
    bool Valid = false;
    bool Adult = false;
    // What GetAge gives (-1 for "Adult"); Age() throws Error when GetAge threw.
    double Days = -1;
    QString Error;
    // GetAge of the element. Throws EConvertError with the message GetAge threw.
    double Age() const;
};

// One analysis of a data set: what GetPointCoordinates gives for each of its
// landmarks, its variables, its date and its picture's enlargement.
class TStatisticsAnalysis {
public:
    // The date of its "Date"; -1 without one.
    double Date = -1;
    // Whether it has its picture (the X-ray of a lateral or frontal analysis, the
    // model of an arch), and that picture's "Enlargement" text.
    bool HasPicture = false;
    QString Enlargement;
    // Whether it has its "Variables".
    bool HasVariables = false;

    // The number standing for an id in every member; false for an id that no
    // member's landmark set or variable list holds.
    static bool IdKey(const QString& id, quint32& key);
    // GetPointCoordinates of the analysis (x and y) for the id of key; false where it gave false.
    bool GetPointCoordinates(quint32 key, double& x, double& y) const;
    // The visible flags and ids of its variables in list order.
    qsizetype VariableCount() const { return qsizetype(FVariables.size()); }
    bool VariableVisible(qsizetype i) const { return FVariables[size_t(i)].Visible; }
    QString VariableId(qsizetype i) const;
    // The value and deviation texts of GetVariable for the id of key; false where it gave none.
    bool GetVariable(quint32 key, QString& value, QString& deviation) const;

    // Filled from a landmark set of a document.
    void Take(const IXMLPointData& set, const QString& analysis);
    // The bytes it holds on the heap, itself included.
    qint64 Bytes() const;

private:
    struct TCoordinate {
        quint32 Id;
        double X, Y;
    };
    struct TVariable {
        quint32 Id;
        bool Visible;
        qint32 ValueAt, ValueSize, DeviationAt, DeviationSize;
    };
    // By id.
    std::vector<TCoordinate> FCoordinates;
    // In list order, and their places by id (the first of equal ids first).
    std::vector<TVariable> FVariables;
    std::vector<quint32> FVariablesById;
    QByteArray FTexts;
    QString Text(qint32 at, qint32 size) const;
};

// A stage or a simulation.
struct TStatisticsDataSet {
    // Its "No" as stored (a merged calculation renumbers it).
    QString No;
    // Its analyses in the order of StatisticsAnalysisNames(); null where missing.
    std::array<std::unique_ptr<TStatisticsAnalysis>, kStatisticsAnalyses> Analyses;
    const TStatisticsAnalysis* Analysis(qsizetype a) const { return Analyses[size_t(a)].get(); }
};

struct TStatisticsStage : TStatisticsDataSet {
    QString StageType, RegimenName;
    // Whether it has its "Type" element, which a merged calculation rewrites.
    bool HasType = false;
    // The dates of its date elements; -1 where missing or empty.
    double Date = -1, DateOfRusStages = -1, DateOfTeeth = -1, DateOfHeight = -1;
    // The texts of these elements; none where the element (or the CDS) is missing.
    std::optional<QString> RusStages, NoOfTeeth, Height, MeanHeight, PredictedHeight;
    bool HasCDS = false;
    TStatisticsAge ChronologicalAge, SkeletalAge, DentalAge;
};

struct TStatisticsSimulation : TStatisticsDataSet {
    // The texts of the fields a mean simulation takes over, in their order.
    std::vector<QString> Fields;
};

// The fields a mean simulation takes over, in reading and writing order: the
// frame ("" for the simulation itself), the element, whether it is text, the
// decimals a number keeps, and for text the message of differing values.
struct TSimulationField {
    const char* Frame;
    const char* Element;
    bool Text;
    int Decimals;
    const char* Message;
};
const std::vector<TSimulationField>& StatisticsSimulationFields();
// The element a field of the simulation lies under: its frame, or the simulation
// itself for a field without one; null when the frame is missing.
IXMLNodePtr SimulationFieldParent(const IXMLSimulationPtr& sim, const TSimulationField& f);
// The picture whose enlargement an analysis carries: the X-ray of a lateral or
// frontal analysis, the model of an arch; null when missing.
IXMLPicturePtr StatisticsAnalysisPicture(const IXMLPointData& pd, const QString& analysis);

// The values of one patient, a member or the mean.
class TStatisticsMemberData {
public:
    // Reads them from the patient (and keeps its document's text when withDocument).
    TStatisticsMemberData(const IXMLPatient& patient, bool withDocument);

    QString Identifier;
    // Whether it has main data; the date the mean takes as its birth (its birth
    // date, else its CPR's), -1 for none; whether its "Sex" says male; the texts
    // of "Sex" and "EthnicGroup".
    bool HasMaindata = false;
    double BirthDate = -1;
    bool Male = false;
    QString Sex, EthnicGroup;
    // In document order.
    std::vector<TStatisticsStage> Stages;
    std::vector<TStatisticsSimulation> Simulations;
    // In "Merge Mean Stages" the place of its own first stage in Stages; -1
    // until a merged calculation finds it.
    int MergeStage = -1;

    // The member's document as loading left it, renumbered as Stages is; throws
    // EXMLError, or std::bad_alloc without the memory for it.
    std::unique_ptr<TXMLDocument> Document() const;
    // The text of that document as loading left it, and its size.
    QByteArray DocumentXML() const;
    qint64 DocumentXMLSize() const;
    // The bytes it holds on the heap, itself included: what the group keeps of a member.
    qint64 Bytes() const;

private:
    QByteArray FDocument;
    QString FFileName;
};
