/*
 * Condenses a loaded patient document into plain values that outlive it, and can rebuild the
 * document from compressed text. The TStatisticsMemberData constructor walks the main data, stages
 * and simulations; TakeDataSet gives each analysis it finds a TStatisticsAnalysis, whose Take
 * replaces landmark and variable ids by numbers from one program-wide table. A caller therefore
 * gets a key from IdKey once and can use it on any member. Document() unpacks the text and writes
 * the current stage numbers and types back into it, while Bytes() adds up the heap use.
 */
#include "StatisticsMember.h"

#include "CDS.h"
#include "KalvoErrors.h"
#include "Picture.h"
#include "Point.h"
#include "PointDataIntf.h"
#include "SexRule.h"
#include "Simulations.h"
#include "Stage.h"
#include "Stages.h"
#include "Variable.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>

const QStringList& StatisticsAnalysisNames()
{
    // The position in this list is the index into TStatisticsDataSet::Analyses, so its length must
    // equal kStatisticsAnalyses. The list is a local static because StatisticsTable.cpp binds a
    // reference to it during static initialization, when a global in this file might not exist
    // yet.
    static const QStringList names = {QStringLiteral("Lateral"), QStringLiteral("Frontal"),
                                      QStringLiteral("LowerArch"), QStringLiteral("UpperArch"),
                                      QStringLiteral("Articulator")};
    return names;
}

const std::vector<TSimulationField>& StatisticsSimulationFields()
{
    // Row i describes Fields[i] of a simulation, so readers and writers depend on this order.
    // Frame is dereferenced without a check and must be "" rather than null. Rows of one frame
    // stand together, which lets SimulationFieldTexts look the frame up once per run.
    static const std::vector<TSimulationField> fields = {
        {"", "Type", true, 0, "Different simulation types for simulation"},
        {"", "Reference1", true, 0, "Different simulation Reference1s for simulation"},
        {"", "Reference2", true, 0, "Different simulation Reference2s for simulation"},
        {"", "TreatmentScenario", true, 0, "Different simulation TreatmentScenarios for simulation"},
        {"GeneralData", "Period", false, 0, nullptr},
        {"GeneralData", "GrowthType", true, 0, "Different simulation GrowthTypes for simulation"},
        {"GeneralData", "LoSpaceRight", false, 1, nullptr},
        {"GeneralData", "LoSpaceLeft", false, 1, nullptr},
        {"GeneralData", "CompensPrinciple", true, 0, "Different simulation CompensPrincips for simulation"},
        {"Orthopaedics", "MaxSagInhib", false, 1, nullptr},
        {"Orthopaedics", "MaxSagStim", false, 1, nullptr},
        {"Orthopaedics", "InducMaxRot", false, 1, nullptr},
        {"Orthopaedics", "MaxRotCent", true, 0, "Different simulation MaxRotCents for simulation"},
        {"Orthopaedics", "MaxVertInhib", false, 1, nullptr},
        {"Orthopaedics", "MaxTransStim", false, 1, nullptr},
        {"Orthopaedics", "MandSagStim", false, 1, nullptr},
        {"Surgery", "MaxSpaceToClose", false, 1, nullptr},
        {"Surgery", "Autorot", false, 1, nullptr},
        {"Surgery", "MaxSagLeFort", false, 1, nullptr},
        {"Surgery", "MaxRotMolCen", false, 1, nullptr},
        {"Surgery", "MaxRotIncCen", false, 1, nullptr},
        {"Surgery", "MandSagSplit", false, 1, nullptr},
        {"Surgery", "DisMandRotMolCen", false, 1, nullptr},
        {"Surgery", "DisMandRotIncCen", false, 1, nullptr},
        {"Surgery", "DisMaxVertAdjust", false, 1, nullptr},
        {"Surgery", "DisMaxRot", false, 1, nullptr},
        {"Surgery", "MandMaxSagAdjust", false, 1, nullptr},
        {"Surgery", "MandMaxVertAdjust", false, 1, nullptr},
        {"Surgery", "MandMaxRot", false, 1, nullptr},
        {"Surgery", "ChinSagAdjust", false, 1, nullptr},
        {"Surgery", "ChinVertAdjust", false, 1, nullptr},
        {"Surgery", "ChinRot", false, 1, nullptr},
        {"ArchChange", "ArchesSagAdjust", false, 1, nullptr},
        {"ArchChange", "ArchesExpansion", false, 1, nullptr},
        {"ArchChange", "Extractions", true, 0, "Different simulation Extractions for simulation"},
        {"ArchChange", "InducMandRot", false, 1, nullptr},
        {"ToothAdjustment", "OlfAdjust", false, 1, nullptr},
        {"ToothAdjustment", "OlfAdjustCent", true, 0, "Different simulation OlfAdjustCents for simulation"},
        {"ToothAdjustment", "LoIncAdjust", false, 1, nullptr},
        {"ToothAdjustment", "UpIncAdjust", false, 1, nullptr},
        {"ToothAdjustment", "LoMolAdjust", false, 1, nullptr},
        {"ToothAdjustment", "UpMolAdjust", false, 1, nullptr},
    };
    return fields;
}

IXMLNodePtr SimulationFieldParent(const IXMLSimulationPtr& sim, const TSimulationField& f)
{
    return *f.Frame ? sim->ChildNode(QLatin1String(f.Frame)) : IXMLNodePtr(sim);
}

namespace {

// Landmark and variable ids as numbers, the same in every member: a group keeps
// thousands of them per member, and most ids recur in every one.
class TIdTable {
public:
    // Gives the number of an id, adding the id when it is new. Nothing removes ids, so a key stays
    // valid as long as the program runs. Keys follow the order of first appearance, not the
    // alphabet.
    quint32 Key(const QString& id)
    {
        {
            // Most calls end here under the shared lock, so threads loading members at the same
            // time rarely block each other.
            const std::shared_lock lock(FMutex);
            if (const auto it = FKeys.constFind(id); it != FKeys.constEnd())
                return *it;
        }
        const std::unique_lock lock(FMutex);
        // Looked up again because another thread may have added the id after the shared lock was
        // released. Without this the id would get two keys, and members holding the older one
        // would no longer be found.
        const auto it = FKeys.constFind(id);
        if (it != FKeys.constEnd())
            return *it;
        FIds.push_back(id);
        // The key is the id's place in FIds: the first id gets 0, the next 1. This is what lets
        // Id() go back by plain indexing.
        return FKeys[id] = quint32(FIds.size() - 1);
    }
    // The key of an id; false for an id no member has.
    bool Find(const QString& id, quint32& key) const
    {
        // Unlike Key, a lookup does not add the id, so asking for unknown ids does not grow the
        // table. On false, key is left as it was.
        const std::shared_lock lock(FMutex);
        const auto it = FKeys.constFind(id);
        if (it == FKeys.constEnd())
            return false;
        key = *it;
        return true;
    }
    QString Id(quint32 key) const
    {
        const std::shared_lock lock(FMutex);
        // The copy is made while the lock is held, since a concurrent Key may reallocate FIds.
        return FIds[key];
    }

private:
    mutable std::shared_mutex FMutex;
    QHash<QString, quint32> FKeys;
    std::vector<QString> FIds;
};

TIdTable& Ids()
{
    static TIdTable table;
    return table;
}

std::optional<QString> TextOf(const IXMLNodePtr& node)
{
    return node ? std::optional<QString>(node->Text()) : std::nullopt;
}

double DateOf(const IXMLDatePtr& date) { return date ? date->GetDate() : -1; }

TStatisticsAge AgeOf(const IXMLCDSPtr& cds, const QString& name)
{
    TStatisticsAge a;
    const IXMLAgePtr age = cds ? cds->ChildAs<IXMLAge>(name) : nullptr;
    if (!age || !age->GetValid())
        return a;
    a.Valid = true;
    a.Adult = age->GetAdult();
    // A text that cannot be converted does not stop the loading of the member. The message is
    // kept, and TStatisticsAge::Age throws it when the value is asked for, for example when its
    // table cell is formed.
    try {
        a.Days = age->GetAge();
    } catch (const EConvertError& e) {
        a.Error = e.Message();
    }
    return a;
}

// The ids of a landmark group's points, each after prefix.
void AddGroupIds(QStringList& ids, const IXMLPointsPtr& group, const QString& prefix = QString())
{
    if (group)
        for (const IXMLNodePtr& n : group->ChildNodes())
            if (const auto p = std::dynamic_pointer_cast<IXMLPoint>(n))
                ids << prefix + p->GetId();
}

void TakeDataSet(TStatisticsDataSet& d, const IXMLDataSetPtr& ds)
{
    d.No = ds->No();
    const QStringList& names = StatisticsAnalysisNames();
    for (qsizetype a = 0; a < names.size(); ++a)
        if (const IXMLPointDataPtr pd = ds->GetAnalysis(names[a])) {
            // An analysis that is missing leaves its place null, so the places of the others do
            // not shift.
            d.Analyses[size_t(a)] = std::make_unique<TStatisticsAnalysis>();
            d.Analyses[size_t(a)]->Take(*pd, names[a]);
        }
}

// The texts of a simulation's fields in their order; each frame is looked up once.
std::vector<QString> SimulationFieldTexts(const IXMLSimulationPtr& sim)
{
    std::vector<QString> texts;
    texts.reserve(StatisticsSimulationFields().size());
    const char* frame = nullptr;
    IXMLNodePtr parent;
    for (const TSimulationField& f : StatisticsSimulationFields()) {
        // A null frame marks the first round, as the first row's frame is "" and must still be
        // looked up. The strings are compared by content because equal literals need not share an
        // address.
        if (!frame || std::strcmp(frame, f.Frame) != 0) {
            frame = f.Frame;
            parent = SimulationFieldParent(sim, f);
        }
        // A missing frame gives empty texts instead of skipping its rows, which keeps the result
        // as long as the field list and in step with it.
        texts.push_back(parent ? parent->ChildText(QLatin1String(f.Element)) : QString());
    }
    return texts;
}

// pugixml writes the document's text into a byte array.
class TByteWriter : public pugi::xml_writer {
public:
    QByteArray Bytes;
    // pugixml delivers the text in several pieces, so each call appends.
    void write(const void* data, size_t size) override { Bytes.append(static_cast<const char*>(data), qsizetype(size)); }
};

// The text is read back verbatim: no line ends or blanks are changed, so the
// tree is the one that was written.
constexpr unsigned kVerbatim = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata | pugi::parse_comments;

} // namespace

IXMLPicturePtr StatisticsAnalysisPicture(const IXMLPointData& pd, const QString& analysis)
{
    // The names other than these two, Articulator included, take the model.
    return analysis == QLatin1String("Lateral") || analysis == QLatin1String("Frontal") ? pd.Xray() : pd.Model();
}

double TStatisticsAge::Age() const
{
    if (!Error.isEmpty())
        throw EConvertError(Error);
    return Days;
}

QString TStatisticsAnalysis::Text(qint32 at, qint32 size) const
{
    // Position and size count UTF-8 bytes, not characters.
    return QString::fromUtf8(FTexts.constData() + at, size);
}

QString TStatisticsAnalysis::VariableId(qsizetype i) const { return Ids().Id(FVariables[size_t(i)].Id); }

bool TStatisticsAnalysis::IdKey(const QString& id, quint32& key) { return Ids().Find(id, key); }

bool TStatisticsAnalysis::GetPointCoordinates(quint32 key, double& x, double& y) const
{
    // The search stops at the first entry whose id is not below key, so the id must still be
    // compared: with ids 3, 7 and 9, key 8 stops at 9 and gives false. It relies on the sorting
    // done in Take.
    const auto it = std::lower_bound(FCoordinates.begin(), FCoordinates.end(), key,
                                     [](const TCoordinate& c, quint32 k) { return c.Id < k; });
    if (it == FCoordinates.end() || it->Id != key)
        return false;
    x = it->X;
    y = it->Y;
    return true;
}

bool TStatisticsAnalysis::GetVariable(quint32 key, QString& value, QString& deviation) const
{
    // FVariablesById holds places in FVariables, so the comparison goes through the place to the
    // id. The list order that VariableId and VariableVisible use stays untouched.
    const auto it = std::lower_bound(FVariablesById.begin(), FVariablesById.end(), key,
                                     [&](quint32 i, quint32 k) { return FVariables[i].Id < k; });
    if (it == FVariablesById.end() || FVariables[*it].Id != key)
        return false;
    const TVariable& v = FVariables[*it];
    value = Text(v.ValueAt, v.ValueSize);
    deviation = Text(v.DeviationAt, v.DeviationSize);
    return true;
}

// Must be called once on a fresh object, as it appends to the vectors and texts without clearing
// them.
void TStatisticsAnalysis::Take(const IXMLPointData& set, const QString& analysis)
{
    TIdTable& ids = Ids();
    Date = DateOf(set.Date());
    if (const IXMLPicturePtr pic = StatisticsAnalysisPicture(set, analysis)) {
        HasPicture = true;
        Enlargement = pic->ChildText(QStringLiteral("Enlargement"));
    }
    // Every id GetPointCoordinates can find stands in one of the three groups.
    QStringList pointIds;
    AddGroupIds(pointIds, set.Points());
    AddGroupIds(pointIds, set.CalculatedPoints());
    AddGroupIds(pointIds, set.PhotoPoints(), QStringLiteral("photo."));
    // An id listed twice would get two entries with the same coordinates, since these are looked
    // up by the id and not by its group.
    pointIds.removeDuplicates();
    for (const QString& id : pointIds)
        if (double x, y, z; set.GetPointCoordinates(id, x, y, z))
            FCoordinates.push_back({ids.Key(id), x, y});
    // Sorted by key, as the binary search needs. The keys are unique after removeDuplicates, so a
    // stable sort is not needed.
    std::sort(FCoordinates.begin(), FCoordinates.end(),
              [](const TCoordinate& a, const TCoordinate& b) { return a.Id < b.Id; });
    FCoordinates.shrink_to_fit();

    const IXMLVariablesPtr vars = set.GetVariables();
    HasVariables = vars != nullptr;
    if (!vars)
        return;
    // The place in FVariables of the first entry with each id.
    QHash<QString, qsizetype> first;
    for (IXMLVariablePtr v = vars->GetFirst(); v; v = vars->GetNext(v)) {
        const QString id = v->GetId();
        // The visible flag is this occurrence's own, while the texts come from the lookup by id
        // and are shared by repeated ids.
        TVariable entry{ids.Key(id), v->GetVisible(), 0, 0, 0, 0};
        if (const auto known = first.constFind(id); known != first.constEnd()) {
            // This reference into FVariables is valid only until the push_back below, so its
            // values are copied first.
            const TVariable& same = FVariables[size_t(*known)];
            entry.ValueAt = same.ValueAt;
            entry.ValueSize = same.ValueSize;
            entry.DeviationAt = same.DeviationAt;
            entry.DeviationSize = same.DeviationSize;
        } else if (const IXMLVariablePtr found = vars->GetVariable(id)) {
            // What a lookup by the id gives, which for a repeated id is one of them.
            const QByteArray value = found->GetVarValue().toUtf8(), deviation = found->GetDeviation().toUtf8();
            // Each position is taken just before its text is appended. With 10 bytes already in
            // FTexts, the value "12.5" and deviation "-0.3" give ValueAt 10, ValueSize 4,
            // DeviationAt 14 and DeviationSize 4.
            entry.ValueAt = qint32(FTexts.size());
            entry.ValueSize = qint32(value.size());
            FTexts += value;
            entry.DeviationAt = qint32(FTexts.size());
            entry.DeviationSize = qint32(deviation.size());
            FTexts += deviation;
            first.insert(id, qsizetype(FVariables.size()));
        } else
            continue;
        // A variable whose id the lookup does not find is skipped above, so VariableCount can be
        // smaller than the document's list.
        FVariables.push_back(entry);
    }
    FVariables.shrink_to_fit();
    FTexts.squeeze();
    FVariablesById.resize(FVariables.size());
    for (size_t i = 0; i < FVariables.size(); ++i)
        FVariablesById[i] = quint32(i);
    // Must be stable so that the first of repeated ids stays in front. Keys 5, 2, 5 in list order
    // give the places 1, 0, 2, and a lookup of 5 finds place 0.
    std::stable_sort(FVariablesById.begin(), FVariablesById.end(),
                     [&](quint32 a, quint32 b) { return FVariables[a].Id < FVariables[b].Id; });
}

TStatisticsMemberData::TStatisticsMemberData(const IXMLPatient& patient, bool withDocument)
{
    Identifier = patient.GetPatientIdentifier();
    if (const IXMLMaindataPtr md = patient.Maindata()) {
        HasMaindata = true;
        IXMLDatePtr date = md->BirthDateNode();
        // The CPR date steps in when the birth date is missing or negative. If it is negative too,
        // the next statement turns it into -1.
        if ((!date || date->GetDate() < 0) && md->CPRNode())
            date = md->CPRNode();
        BirthDate = date && date->GetDate() >= 0 ? date->GetDate() : -1;
        // False also stands for a missing "Sex" element.
        Male = md->SexNode() && IsMale(md->SexNode()->Text());
        Sex = md->ChildText(QStringLiteral("Sex"));
        EthnicGroup = md->ChildText(QStringLiteral("EthnicGroup"));
    }
    if (const IXMLStagesPtr stages = patient.Stages())
        for (IXMLStagePtr s = stages->GetFirst(); s; s = stages->GetNext(s)) {
            // The reference holds for this round only, as the next emplace_back may move the
            // stages.
            TStatisticsStage& t = Stages.emplace_back();
            TakeDataSet(t, s);
            t.StageType = s->StageType();
            t.HasType = s->HasChildNode(QStringLiteral("Type"));
            t.RegimenName = s->RegimenName();
            t.Date = DateOf(s->Date());
            t.DateOfRusStages = DateOf(s->DateOfRusStages());
            t.DateOfTeeth = DateOf(s->DateOfTeeth());
            t.DateOfHeight = DateOf(s->DateOfHeight());
            // TextOf keeps a missing element (no value) apart from an empty one (an empty text).
            t.RusStages = TextOf(s->RusStagesNode());
            t.NoOfTeeth = TextOf(s->NoOfTeethNode());
            t.Height = TextOf(s->HeightNode());
            if (const IXMLCDSPtr cds = s->CDS()) {
                t.HasCDS = true;
                t.MeanHeight = TextOf(cds->GetMeanHeightNode());
                t.PredictedHeight = TextOf(cds->GetPredictedHeightNode());
                t.ChronologicalAge = AgeOf(cds, QStringLiteral("ChronologicalAge"));
                t.SkeletalAge = AgeOf(cds, QStringLiteral("SkeletalAge"));
                t.DentalAge = AgeOf(cds, QStringLiteral("DentalAge"));
            }
        }
    if (const IXMLSimulationsPtr sims = patient.Simulations())
        for (IXMLSimulationPtr s = sims->GetFirst(); s; s = sims->GetNext(s)) {
            TStatisticsSimulation& t = Simulations.emplace_back();
            TakeDataSet(t, s);
            t.Fields = SimulationFieldTexts(s);
        }
    Stages.shrink_to_fit();
    Simulations.shrink_to_fit();
    if (withDocument)
        if (TXMLDocument* doc = patient.OwnerDocument()) {
            TByteWriter w;
            // Raw format adds no indentation or line breaks. Reading keeps blank text, so added
            // ones would come back as extra nodes.
            doc->Raw().save(w, "", pugi::format_raw | pugi::format_no_declaration);
            // Level 1 is zlib's fastest, trading some size for quicker loading.
            FDocument = qCompress(w.Bytes, 1);
            // The compressor's buffer is as large as the text: most of it would stay held.
            FDocument.squeeze();
            FFileName = doc->FileName();
        }
}

QByteArray TStatisticsMemberData::DocumentXML() const { return qUncompress(FDocument); }

namespace {

// What the allocator hands out for a block of bytes: its header, and the size
// rounded up to its granule.
qint64 Block(qint64 bytes) { return bytes > 0 ? (bytes + 16 + 15) / 16 * 16 : 0; }
template <class T>
qint64 Block(const std::vector<T>& v)
{
    // Counts the reserved capacity, not the used size, and the elements themselves but not what
    // they point to. Callers add the strings inside the elements separately.
    return Block(qint64(v.capacity() * sizeof(T)));
}
// Two bytes per UTF-16 unit: capacity 10 gives 32 + 20 = 52 bytes, which Block turns into 80.
qint64 Block(const QString& text) { return text.capacity() ? Block(32 + 2 * text.capacity()) : 0; }
qint64 Block(const QByteArray& bytes) { return bytes.capacity() ? Block(32 + bytes.capacity()) : 0; }
qint64 Block(const std::optional<QString>& text) { return text ? Block(*text) : 0; }
qint64 Block(const TStatisticsAge& age) { return Block(age.Error); }

qint64 DataSetBytes(const TStatisticsDataSet& d)
{
    qint64 bytes = Block(d.No);
    for (const auto& a : d.Analyses)
        if (a)
            bytes += a->Bytes();
    return bytes;
}

} // namespace

qint64 TStatisticsAnalysis::Bytes() const
{
    return Block(qint64(sizeof(*this))) + Block(Enlargement) + Block(FCoordinates) + Block(FVariables) +
           Block(FVariablesById) + Block(FTexts);
}

qint64 TStatisticsMemberData::Bytes() const
{
    qint64 bytes = Block(qint64(sizeof(*this))) + Block(Identifier) + Block(Sex) + Block(EthnicGroup) +
                   Block(Stages) + Block(Simulations) + Block(FDocument) + Block(FFileName);
    // The stages' own size is already in Block(Stages), so this adds what they refer to.
    for (const TStatisticsStage& s : Stages)
        bytes += DataSetBytes(s) + Block(s.StageType) + Block(s.RegimenName) + Block(s.RusStages) +
                 Block(s.NoOfTeeth) + Block(s.Height) + Block(s.MeanHeight) + Block(s.PredictedHeight) +
                 Block(s.ChronologicalAge) + Block(s.SkeletalAge) + Block(s.DentalAge);
    for (const TStatisticsSimulation& s : Simulations) {
        bytes += DataSetBytes(s) + Block(s.Fields);
        for (const QString& f : s.Fields)
            bytes += Block(f);
    }
    return bytes;
}

qint64 TStatisticsMemberData::DocumentXMLSize() const
{
    // The compressed text begins with the size of the text it holds.
    return FDocument.size() >= 4 ? qint64(qFromBigEndian<quint32>(FDocument.constData())) : 0;
}

std::unique_ptr<TXMLDocument> TStatisticsMemberData::Document() const
{
    const QByteArray text = DocumentXML();
    auto doc = std::make_unique<TXMLDocument>();
    RegisterPatientRoot(*doc);
    // load_buffer copies the text, so the document does not depend on the local array after the
    // return.
    if (!doc->Raw().load_buffer(text.constData(), size_t(text.size()), kVerbatim, pugi::encoding_utf8))
        throw EXMLError(QStringLiteral("The member's document cannot be read back"));
    doc->SetFileName(FFileName);
    // A merged calculation renumbered the member's first stage.
    if (const IXMLPatientPtr patient = doc->Root<IXMLPatient>())
        if (const IXMLStagesPtr stages = patient->Stages()) {
            size_t i = 0;
            // Stages are paired by position, so Stages must keep the document's order. Number and
            // type are the values carried back, and only where they differ; other changes to
            // Stages do not reach the document.
            for (IXMLStagePtr s = stages->GetFirst(); s && i < Stages.size(); s = stages->GetNext(s), ++i) {
                if (s->No() != Stages[i].No)
                    s->SetNo(Stages[i].No);
                if (s->StageType() != Stages[i].StageType)
                    s->SetStageType(Stages[i].StageType);
            }
        }
    // Stays after the renumbering, so that the returned document does not count as modified
    // because of it.
    doc->SetModified(false);
    return doc;
}
