// The digitizing walk: landmarks entered one click at a time in the order of
// the regimen's point sequence for the current view and picture kind.

#include "PatientSelector.h"

#include "Maindata.h"
#include "MathLib.h"
#include "StringLib.h"
#include "Stages.h"

namespace {

const QString kGroup = QStringLiteral("Group");
const QString kTooth = QStringLiteral("Tooth");
const QString kReference = QStringLiteral("Reference");
const QString kMainReference = QStringLiteral("MainReference");
const QString kGridReference = QStringLiteral("GridReference");
// Ids that start with this prefix belong to the photo's own point set and are stored there without
// it: "photo.n" is the point "n" of PhotoPoints().
const QString kPhotoPrefix = QStringLiteral("photo.");

QString Identifier(const IXMLPointSequencePointPtr& p)
{
    return p ? p->GetIdentifier() : QString();
}

// A null group is of no kind, so callers can test the current group without a guard of their own.
bool IsKind(const IXMLPointSequenceGroupPtr& g, const QString& kind)
{
    return g && g->NodeName() == kind;
}

// The part of an id after its first "."; the whole id when it has none.
QString AfterFirstDot(const QString& id)
{
    QString head, tail;
    SplitAtChar(QLatin1Char('.'), id, head, tail);
    return tail;
}

// A whole number as the offsets of a prediction write it; false for anything else.
bool ParseWholeNumber(const QString& text, int& value)
{
    bool ok = false;
    // toInt leaves 0 in value when it fails, so the flag is the one way to tell a failed parse
    // from a written "0". A leading sign is accepted.
    value = text.trimmed().toInt(&ok, 10);
    return ok;
}

void SetIfSet(const IXMLPointPtr& p, double x, double y)
{
    if (p)
        p->SetXY(x, y);
}

} // namespace

// Splits a prediction into a landmark id and an optional whole-number offset. "n(10,-5)" has "("
// at 1 and "," at 4, which gives base "n", dx 10 and dy -5; plain "n" gives a zero offset. On
// false the outputs may be half filled, as "n(1,x)" leaves dx at 1, so callers must drop them.
bool ParsePrediction(const QString& text, QString& base, int& dx, int& dy)
{
    dx = dy = 0;
    const int open = text.indexOf(QLatin1Char('('));
    if (open < 0) {
        base = text;
        return !base.isEmpty();
    }
    base = text.left(open);
    const int comma = text.indexOf(QLatin1Char(','));
    // The bracket must close the text and the comma must come after it opens, otherwise the two
    // mid() lengths would not describe the numbers. The && chain stops at the first failed check,
    // before any later part is cut out.
    return !base.isEmpty() && comma > open && text.endsWith(QLatin1Char(')')) &&
           ParseWholeNumber(text.mid(open + 1, comma - open - 1), dx) &&
           ParseWholeNumber(text.mid(comma + 1, text.size() - comma - 2), dy);
}

// Fixes the ids that the rebasing and the delete protection work with. They depend on ImageView
// and AnalysisView as they stand at the call, so a change of either needs another call. A lateral
// X-ray gives "re1", "cbr1", "sa" and "n"; a lateral photo gives "photo.re1", "photo.cbr1",
// "photo.sa" and "photo.ft".
void TPatientSelector::DetermineReferenceIds()
{
    const bool xray = ImageView == IVXray;
    const QString p = xray ? QString() : kPhotoPrefix;
    // Only the lateral and frontal views digitize on a photo; the other views keep their plain ids.
    const bool photoRow = !xray && (AnalysisView == AVLateral || AnalysisView == AVFrontal);
    const QString c = photoRow ? p : QString();
    Re1Id = c + QStringLiteral("re1");
    Re2Id = c + QStringLiteral("re2");
    Re3Id = c + QStringLiteral("re3");
    switch (AnalysisView) {
    case AVLateral:
        FirstRefId = c + QStringLiteral("cbr1");
        SecondRefId = c + QStringLiteral("sa");
        ThirdRefId = c + (photoRow ? QStringLiteral("ft") : QStringLiteral("n"));
        break;
    default:
        FirstRefId = c + QStringLiteral("ref1");
        SecondRefId = c + QStringLiteral("ref2");
        // Views other than the lateral one have two reference landmarks. IsProtectedId passes over
        // the empty id, and only the lateral branch of RebaseOnMainReference writes to it.
        ThirdRefId.clear();
        break;
    }
}

IXMLPointPtr FindDigitizedPoint(const IXMLPointDataPtr& set, const QString& Id)
{
    if (!set)
        return nullptr;
    // The digitized groups are addressed directly: a derived landmark of the same id
    // in "CalculatedPoints" would be overwritten by the next recomputation.
    const bool photo = Id.startsWith(kPhotoPrefix);
    const IXMLPointsPtr group = photo ? set->PhotoPoints() : set->Points();
    return group ? group->GetPoint(AfterFirstDot(Id)) : nullptr;
}

// Returns the landmark of this id, adding it first when the set lacks it. One that is already
// there comes back with its coordinates untouched, so repeated calls are harmless. An empty id
// yields null, which lets callers pass the identifier of a missing sequence point.
IXMLPointPtr GetOrAddDigitizedPoint(const IXMLPointDataPtr& set, const QString& Id)
{
    if (!set || Id.isEmpty())
        return nullptr;
    if (IXMLPointPtr p = FindDigitizedPoint(set, Id))
        return p;
    return set->AddPoint(Id);
}

IXMLPointPtr TPatientSelector::DigitizedPoint(const QString& Id) const
{
    return FindDigitizedPoint(CurrentAnalysis, Id);
}

IXMLPointPtr TPatientSelector::GetOrAddPoint(const QString& Id)
{
    return GetOrAddDigitizedPoint(CurrentAnalysis, Id);
}

// Builds the key from the current picture kind and view on each call. PointSequence holds the
// result taken when the walk started, so the two can differ once the view changes.
IXMLPointSequencePtr TPatientSelector::LookupSequence() const
{
    return Regimen ? Regimen->GetPointSequence(Prefix() + AnalysisViewToStr(AnalysisView)) : nullptr;
}

void TPatientSelector::StartInputSequence(const IXMLRegimenPtr& ARegimen)
{
    Regimen = ARegimen;
    // With no group and no point set, DetermineNextPoint starts at the first group instead of
    // continuing an earlier walk.
    Group.reset();
    Point.reset();
    PointT1.reset();
    PointT2.reset();
    IsTooth = IsGridReference = IsOverlay = EndOfSequence = false;
    PointSequence = LookupSequence();
    // Must come before DetermineNextPoint, which switches to MVReference when the first group it
    // reaches is a reference line over another analysis.
    ModeView = MVInput;
    DetermineReferenceIds();
    DetermineNextPoint();
    RotationCenter = Group ? Group->GetAttribute(QStringLiteral("RotationCenter")) : QString();
    // The main window decides whether the walk opens with an overlay.
    IsOverlay = false;
}

void TPatientSelector::StopInputSequence() {}

// Moves the walk one point on: first within the group, then to the first point of the next group
// that applies. The kind flags and the pair PointT1 and PointT2 are set only on entering a group,
// so they stay valid while the walk moves inside it. When no group is left, EndOfSequence is set
// and both Group and Point become null.
void TPatientSelector::DetermineNextPoint()
{
    if (Point && Group)
        if (IXMLPointSequencePointPtr next = Group->GetNext(Point)) {
            Point = next;
            return;
        }
    // Two filters work together from here: NextGroup passes over groups whose "Condition" fails,
    // and the loop below drops those that ShouldSkipGroup rules out by "Attr" and the stage type.
    IXMLPointSequenceGroupPtr g = Group ? NextGroup(Group) : (PointSequence ? PointSequence->GetFirstGroup() : nullptr);
    // A group without points has nothing to enter and is passed over like a skipped one.
    while (g && (ShouldSkipGroup(g) || !g->GetFirst()))
        g = NextGroup(g);
    if (!g) {
        EndOfSequence = true;
        Group.reset();
        Point.reset();
        return;
    }
    Group = g;
    Point = g->GetFirst();

    IsTooth = IsKind(g, kTooth);
    if (IsTooth) {
        // Both landmarks of the pair are created on entry, before any click, so that they exist
        // while the tooth is being placed. Skip and Delete have to remove them again for the same
        // reason. A group with a single point leaves PointT2 null, and adding its empty id does
        // nothing.
        PointT1 = Point;
        PointT2 = g->GetNext(Point);
        GetOrAddPoint(Identifier(PointT1));
        GetOrAddPoint(Identifier(PointT2));
    }
    IsGridReference = IsKind(g, kGridReference);
    if (IsGridReference) {
        PointT1 = Point;
        GetOrAddPoint(Identifier(PointT1));
        // The walk stands on the second point at once, so one click completes the pair and
        // triggers RebaseOnGridReference. With a single point in the group, PointT1 and PointT2
        // are the same.
        if (IXMLPointSequencePointPtr second = g->GetNext(Point))
            Point = second;
        PointT2 = Point;
        GetOrAddPoint(Identifier(PointT2));
    }
    // A reference line is superimposed only when a different analysis serves as the reference.
    // Otherwise its landmarks are clicked like those of a normal group.
    if (IsKind(g, kReference) && ReferenceAnalysis && ReferenceAnalysis != CurrentAnalysis) {
        IsOverlay = true;
        SelectView = SVAll;
        ModeView = MVReference;
        RotationCenter = g->GetAttribute(QStringLiteral("RotationCenter"));
    }
}

// Finds the next group whose "Condition" is empty or holds. A condition holds when the first point
// of the group it names exists in the current analysis, so a group can be made to depend on
// whether another one was entered.
IXMLPointSequenceGroupPtr TPatientSelector::NextGroup(const IXMLPointSequenceGroupPtr& G) const
{
    if (!PointSequence || !G)
        return nullptr;
    // Iterative: a run of failing conditional groups is passed over without recursion.
    for (IXMLPointSequenceGroupPtr n = PointSequence->GetNextGroup(G); n; n = PointSequence->GetNextGroup(n)) {
        const QString condition = n->GetAttribute(QStringLiteral("Condition"));
        if (condition.isEmpty())
            return n;
        // A condition naming no group of the sequence cannot hold.
        const IXMLPointSequenceGroupPtr named = PointSequence->GetGroup(condition);
        const IXMLPointSequencePointPtr first = named ? named->GetFirst() : nullptr;
        if (first && CurrentAnalysis && CurrentAnalysis->GetPointExists(first->GetIdentifier()))
            return n;
    }
    return nullptr;
}

// Decides from the group's "Attr" and the current stage type. With type "MA",
// "Should_skip_if_not_MA_MS" keeps the group and "Should_skip_if_MA_MS" drops it; with "PS" it is
// the other way round. A type outside both pairs drops the two "if_not" variants and keeps the two
// others. Any other value, such as "Skip", keeps the group.
bool TPatientSelector::ShouldSkipGroup(const IXMLPointSequenceGroupPtr& G) const
{
    if (!G)
        return false;
    const QString T = CurrentStageType();
    const QString A = G->GetAttribute(QStringLiteral("Attr"));
    const bool maMs = T == QLatin1String("MA") || T == QLatin1String("MS");
    const bool psAs = T == QLatin1String("PS") || T == QLatin1String("AS");
    if (A == QLatin1String("Should_skip_if_not_MA_MS"))
        return !maMs;
    if (A == QLatin1String("Should_skip_if_not_PS_AS"))
        return !psAs;
    if (A == QLatin1String("Should_skip_if_MA_MS"))
        return maMs;
    if (A == QLatin1String("Should_skip_if_PS_AS"))
        return psAs;
    return A == QLatin1String("HwDigitizer") || A == QLatin1String("DigitizerNever");
}

// Handles one click: stores the landmark, rebases the picture if the click completed a reference,
// moves the walk on, places predictions, reads the landmarks back and then tells the listener. The
// listener comes last so that it sees the final coordinates and the point that is due next.
void TPatientSelector::InsertPoint(double X, double Y)
{
    // After the end the walk would start over at the first group.
    if (EndOfSequence)
        return;
    // Both results describe this click alone. NaN stands for "no turn", since 0 is a valid angle.
    MainReferenceTurn = std::numeric_limits<double>::quiet_NaN();
    Rebased = false;
    // Taken before the walk moves on, because the checks for the last point of a group refer to
    // the point just clicked.
    const QString id = Identifier(Point);
    if (Point) {
        // A tooth takes two clicks. The first, with Point at PointT1, stores nothing; the second
        // stores PointT2, and only when StandardTooth is off.
        if (!IsTooth) {
            SetIfSet(GetOrAddPoint(id), X, Y);
        } else if (id == Identifier(PointT2) && !StandardTooth) {
            // Otherwise both tooth landmarks already lie where the view's preview put them.
            SetIfSet(GetOrAddPoint(id), X, Y);
        }
        if (IsFromMainReference(id) && IsLastInGroup(id))
            RebaseOnMainReference(X, Y);
        else if (IsGridReference && Group && Identifier(Group->GetLast()) == id)
            RebaseOnGridReference(X, Y);
    }
    DetermineNextPoint();
    if (OnInputEvent && !EndOfSequence)
        PlaceReferencePredictions();
    // The landmarks just stored count from now on as the file keeps them.
    ReadBackLandmarks();
    if (!OnInputEvent)
        return;
    // Tested again because the end may have been reached by DetermineNextPoint above or by the
    // steps inside PlaceReferencePredictions.
    if (EndOfSequence) {
        OnInputEvent(this, nullptr);
        return;
    }
    const IXMLPointsPtr points = CurrentAnalysis ? CurrentAnalysis->Points() : nullptr;
    OnInputEvent(this, points ? points->GetPoint(Identifier(Point)) : nullptr);
}

void TPatientSelector::ReadBackLandmarks()
{
    if (!CurrentAnalysis)
        return;
    for (const IXMLPointsPtr& group : {CurrentAnalysis->Points(), CurrentAnalysis->PhotoPoints()})
        if (group)
            group->Update();
}

// Tells whether a position lies on one of the pictures. A picture counts only if it has an image
// and its three corners exist; if none counts, every position is accepted.
bool TPatientSelector::IsOnPicture(double X, double Y) const
{
    bool anyPicture = false;
    // re1 is the picture's top-left corner, re2 its bottom-left and re3 its top-right.
    const auto on = [&](const char* name, const QString& prefix) {
        const IXMLPicturePtr picture = CurrentAnalysis ? CurrentAnalysis->ChildAs<IXMLPicture>(name) : nullptr;
        if (!picture || !picture->HasImage())
            return false;
        const IXMLPointPtr c1 = DigitizedPoint(prefix + QStringLiteral("re1"));
        const IXMLPointPtr c2 = DigitizedPoint(prefix + QStringLiteral("re2"));
        const IXMLPointPtr c3 = DigitizedPoint(prefix + QStringLiteral("re3"));
        if (!c1 || !c2 || !c3 || !c1->GetExists() || !c2->GetExists() || !c3->GetExists())
            return false;
        // Set before the area is checked, so a picture whose corners lie on one line still counts
        // as present although no position can be on it.
        anyPicture = true;
        const double ax = c3->GetX() - c1->GetX(), ay = c3->GetY() - c1->GetY();
        const double bx = c2->GetX() - c1->GetX(), by = c2->GetY() - c1->GetY();
        const double det = ax * by - ay * bx;
        if (det == 0)
            return false;
        const double dx = X - c1->GetX(), dy = Y - c1->GetY();
        // Solves position = c1 + s * (c3 - c1) + t * (c2 - c1), which also works for a turned
        // picture. With c1 (0,0), c3 (100,0) and c2 (0,-50), det is -5000 and the position
        // (50,-25) gives s = 0.5 and t = 0.5. Values from 0 to 1 are inside, edges included.
        const double s = (dx * by - dy * bx) / det, t = (ax * dy - ay * dx) / det;
        return s >= 0 && s <= 1 && t >= 0 && t <= 1;
    };
    const bool onXray = on("Xray", QString());
    const bool onModel = on("Model", QString());
    const bool onPhoto = on("Photo", kPhotoPrefix);
    return onXray || onModel || onPhoto || !anyPicture;
}

// Makes the line from the click to the first reference landmark the new x axis: the click becomes
// the origin and the landmark lies towards negative x. Only the picture corners and the reference
// landmarks are rewritten; other landmarks keep their coordinates.
void TPatientSelector::RebaseOnMainReference(double X, double Y)
{
    // Without the first reference landmark there is no line to re-base on; the
    // click stays stored and the user may enter the group again.
    const IXMLPointPtr F = DigitizedPoint(FirstRefId);
    if (!F || !F->GetExists())
        return;
    // Copied out because F itself is moved below, while each call of move needs the old line.
    const double fx = F->GetX(), fy = F->GetY();
    // Two clicks on one spot give the line no direction to turn onto the axis.
    if (fx == X && fy == Y)
        return;
    const double a = RadToDeg(AngleBetweenLines(X, Y, fx, fy, 0, 0, -10000, 0));
    MainReferenceTurn = a;
    auto move = [&](const IXMLPointPtr& p) {
        double nx, ny;
        SuperimposePoint(p->GetX(), p->GetY(), X, Y, fx, fy, 0, 0, -10000, 0, nx, ny);
        p->SetXY(nx, ny);
    };
    const QString p = Prefix();
    // The corners go through the same mapping as the line, which keeps the picture under its
    // landmarks. Corners that do not exist are left alone.
    for (const char* corner : {"re1", "re2", "re3"})
        if (const IXMLPointPtr c = DigitizedPoint(p + QLatin1String(corner)); c && c->GetExists())
            move(c);
    // F last: the lines above were taken from its position before the move.
    move(F);
    Rebased = true;
    // The click is the start of the mapped line, so its landmark is set to the exact origin rather
    // than to a computed value near it.
    SetIfSet(GetOrAddPoint(SecondRefId), 0, 0);
    if (AnalysisView == AVLateral) {
        // Relies on F having been moved already: the third landmark takes its position on the new
        // axis.
        SetIfSet(GetOrAddPoint(ThirdRefId), F->GetX(), F->GetY());
        if (!NSLHorizontalCorrection && Patient)
            if (const IXMLMaindataPtr main = Patient->Maindata(); main && main->LateralRotationNode())
                main->SetLateralRotation(-a);
    }
}

// Works like RebaseOnMainReference but with the ends swapped and another axis: the first reference
// landmark becomes the origin and the click gives the direction of negative y. The second
// reference landmark is carried along with the picture corners.
void TPatientSelector::RebaseOnGridReference(double X, double Y)
{
    const IXMLPointsPtr points = CurrentAnalysis ? CurrentAnalysis->Points() : nullptr;
    const IXMLPointPtr F = points ? points->GetPoint(FirstRefId) : nullptr;
    if (!F || !F->GetExists())
        return;
    const double fx = F->GetX(), fy = F->GetY();
    if (fx == X && fy == Y)
        return;
    const QString p = Prefix();
    for (const QString& id : {p + QStringLiteral("re1"), p + QStringLiteral("re2"), p + QStringLiteral("re3"),
                              SecondRefId})
        if (const IXMLPointPtr c = points->GetPoint(id); c && c->GetExists()) {
            double nx, ny;
            SuperimposePoint(c->GetX(), c->GetY(), fx, fy, X, Y, 0, 0, 0, -10000, nx, ny);
            c->SetXY(nx, ny);
        }
    F->SetXY(0, 0);
    Rebased = true;
}

// Fills in the landmarks of a reference line on the patient's first stage. Only the x of the
// prediction is used; y is taken from the line through the guide and destination points, so the
// landmark lies on that line.
void TPatientSelector::PlaceReferencePredictions()
{
    if (!IsKind(Group, kReference) || !Patient || !Patient->Stages())
        return;
    const IXMLStagePtr current = CurrentStage();
    if (!current || Patient->Stages()->GetFirst() != current)
        return;
    // Only the points of the reference group just reached are placed; the walk
    // then stands at whatever follows them.
    const IXMLPointSequenceGroupPtr reference = Group;
    // Handles at most two points. DetermineNextPoint may leave the group after the first one, and
    // the comparison with reference then keeps the loop from filling a group that follows.
    for (int i = 0; i < 2 && !EndOfSequence && Group == reference && Point; ++i) {
        const IXMLPointPtr landmark = GetOrAddPoint(Identifier(Point));
        double px, py;
        if (landmark && HasPrediction(px, py)) {
            // CurrentAnalysis needs no check here because HasPrediction returns false without one.
            const IXMLPointsPtr points = CurrentAnalysis->Points();
            const IXMLPointPtr G = points->GetPoint(Point->GetAttribute(QStringLiteral("ReferenceGuidePoint")));
            const IXMLPointPtr D =
                points->GetPoint(Point->GetAttribute(QStringLiteral("ReferenceDestinationPoint")));
            // Without both ends, or on a vertical line, there is no point at x = px;
            // the landmark is left for manual input.
            if (G && D && G->GetExists() && D->GetExists() && D->GetX() != G->GetX())
                landmark->SetXY(px, G->GetY() + (px - G->GetX()) * (D->GetY() - G->GetY()) / (D->GetX() - G->GetX()));
        }
        // Runs with or without a prediction, so the walk passes both points either way.
        DetermineNextPoint();
    }
}

// Works out where the current point is expected from its "Prediction" text: a base landmark that
// must exist, plus an offset. X and Y are written only when the result is true.
bool TPatientSelector::HasPrediction(double& X, double& Y) const
{
    if (!Point || !CurrentAnalysis)
        return false;
    const QString T = Point->GetAttribute(QStringLiteral("Prediction"));
    if (T.isEmpty())
        return false;
    QString base;
    int dx = 0, dy = 0;
    // A malformed offset gives no prediction rather than an error out of the
    // click that has already stored its landmark.
    if (!ParsePrediction(T, base, dx, dy))
        return false;
    if (!CurrentAnalysis->GetPointExists(base))
        return false;
    const IXMLPointPtr b = CurrentAnalysis->GetPoint(base);
    X = b->GetX() + dx;
    Y = b->GetY() + dy;
    // Photo positions get a fixed shift on top of the offset. A base at (100,200) with offset
    // (10,-5) gives (110,195), and (6110,-2805) on a photo.
    if (Prefix() == kPhotoPrefix) {
        X += 6000;
        Y -= 3000;
    }
    return true;
}

// Skipping is allowed only while the walk stands on the group's first point, so a group that has
// been partly entered cannot be skipped.
bool TPatientSelector::CanSkip() const
{
    return Group && Point && Group->GetAttribute(QStringLiteral("Attr")) == QLatin1String("Skip") &&
           Point == Group->GetFirst();
}

void TPatientSelector::Skip()
{
    if (!CanSkip())
        return;
    // The pair was created when the group was entered; without this a skipped tooth would leave
    // two landmarks behind.
    if (IsTooth) {
        DeletePoint(Identifier(PointT1));
        DeletePoint(Identifier(PointT2));
        IsTooth = false;
    }
    // From the last point DetermineNextPoint finds nothing further in this group and goes on to
    // the next one.
    Point = Group->GetLast();
    DetermineNextPoint();
}

// Compares the id both as given and with the photo prefix, so "re1" is protected even while Re1Id
// holds "photo.re1".
bool TPatientSelector::IsProtectedId(const QString& Id) const
{
    if (Id.isEmpty())
        return false;
    for (const QString& candidate : {Id, kPhotoPrefix + Id})
        for (const QString* kept : {&Re1Id, &Re2Id, &FirstRefId, &SecondRefId, &ThirdRefId})
            if (!kept->isEmpty() && candidate == *kept)
                return true;
    return false;
}

// Walks back from the current point, across groups, to the nearest landmark that exists. Returns
// false when the start of the sequence is passed without finding one.
bool TPatientSelector::FindDeleteTarget(IXMLPointSequenceGroupPtr& G, IXMLPointSequencePointPtr& P) const
{
    if (!PointSequence)
        return false;
    G = Group;
    P = Point;
    // The landmarks of the current tooth exist before they are entered and would be found at once,
    // so the search begins in the group before it.
    if (IsTooth && G) {
        G = PointSequence->GetPreviousGroup(G);
        P = G ? G->GetLast() : nullptr;
    }
    while (G && P && !(CurrentAnalysis && CurrentAnalysis->GetPointExists(P->GetIdentifier()))) {
        if (P == G->GetFirst()) {
            G = PointSequence->GetPreviousGroup(G);
            P = G ? G->GetLast() : nullptr;
        } else {
            P = G->GetPrevious(P);
        }
    }
    return G && P;
}

// Refuses if the current point, either landmark of the current tooth, or the landmark that would
// be removed is a reference id. Delete relies on this check having found a target.
bool TPatientSelector::CanDelete() const
{
    if (!Group || !Point || IsProtectedId(Point->GetIdentifier()))
        return false;
    if (IsTooth && (IsProtectedId(Identifier(PointT1)) || IsProtectedId(Identifier(PointT2))))
        return false;
    IXMLPointSequenceGroupPtr g;
    IXMLPointSequencePointPtr p;
    if (!FindDeleteTarget(g, p))
        return false;
    // Stepping back into a tooth group removes nothing there: the pair is offered again.
    return IsKind(g, kTooth) || !IsProtectedId(p->GetIdentifier());
}

void TPatientSelector::Delete()
{
    if (!CanDelete())
        return;
    IXMLPointSequenceGroupPtr g;
    IXMLPointSequencePointPtr p;
    // Must run before anything is deleted or reassigned, since the search starts from Group, Point
    // and IsTooth.
    FindDeleteTarget(g, p);
    if (IsTooth) {
        DeletePoint(Identifier(PointT1));
        DeletePoint(Identifier(PointT2));
    }
    Group = g;
    // Going back to a tooth keeps its two landmarks and puts the walk on the first of them. For
    // other groups the found landmark is deleted and becomes the point to enter again.
    if (IsKind(g, kTooth)) {
        IsTooth = true;
        Point = g->GetFirst();
        PointT1 = Point;
        PointT2 = g->GetNext(Point);
        return;
    }
    IsTooth = false;
    Point = p;
    DeletePoint(p->GetIdentifier());
}

// The picture kind chooses the point set here, not the prefix of the id as in FindDigitizedPoint.
// Photo ids lose their prefix because PhotoPoints() is keyed without it.
void TPatientSelector::DeletePoint(const QString& Id)
{
    if (!CurrentAnalysis)
        return;
    if (ImageView == IVXray || ImageView == IVModel) {
        if (const IXMLPointsPtr points = CurrentAnalysis->Points())
            points->DeletePoint(Id);
    } else if (const IXMLPointsPtr photo = CurrentAnalysis->PhotoPoints()) {
        photo->DeletePoint(AfterFirstDot(Id));
    }
}

// Lists the group's ids for display; the points a, b and c give " (a-b-c)". The leading blank lets
// callers append it directly.
QString TPatientSelector::GroupString(const IXMLPointSequenceGroupPtr& Gr) const
{
    if (!Gr)
        return QString();
    QStringList ids;
    for (IXMLPointSequencePointPtr p = Gr->GetFirst(); p; p = Gr->GetNext(p))
        ids << p->GetIdentifier();
    return QStringLiteral(" (") + ids.join(QLatin1Char('-')) + QLatin1Char(')');
}

QString TPatientSelector::PointInfoString() const
{
    if (!Group)
        return QString();
    const QString groupId = Group->GetAttribute(QStringLiteral("Id"));
    auto name = [](const IXMLPointSequencePointPtr& p) { return p ? p->GetName() : QString(); };
    QString s;
    // The overlay is tested first because it describes the whole group, whatever its kind.
    if (IsOverlay)
        s = QStringLiteral("Overlay reference: ") + groupId + GroupString(Group);
    else if (IsTooth)
        s = QStringLiteral("Tooth: ") + name(PointT1) + QStringLiteral(" -  ") + name(PointT2);
    else if (IsGridReference)
        s = QStringLiteral("GridReference: ") + name(PointT1) + QStringLiteral(" -  ") + name(PointT2);
    else if (Point)
        s = name(Point) + QStringLiteral(" [") + Point->GetIdentifier() + QStringLiteral("] in ") + groupId +
            GroupString(Group) + (CanSkip() ? QStringLiteral(" (skip)") : QString());
    // A reference line's hint tells how to superimpose it; on a stage without an
    // overlay its landmarks are simply clicked.
    const QString hint = Group->GetAttribute(QStringLiteral("Hint"));
    if (!hint.isEmpty() && (IsOverlay || !IsKind(Group, kReference)))
        s += QStringLiteral("   -   ") + hint;
    return s;
}

// Puts the walk on the point with this id and notifies the listener. If the id is not found, Group
// and Point stay null, which SetPair uses to detect failure.
void TPatientSelector::SetPoint(const QString& Id)
{
    const IXMLPointSequencePtr seq = PointSequence;
    Group.reset();
    Point.reset();
    if (!seq)
        return;
    for (IXMLPointSequenceGroupPtr g = seq->GetFirstGroup(); g;) {
        for (IXMLPointSequencePointPtr p = g->GetFirst(); p; p = g->GetNext(p))
            if (p->GetIdentifier() == Id) {
                Group = g;
                Point = p;
                if (OnInputEvent)
                    OnInputEvent(this, nullptr);
                return;
            }
        // Steps with GetNextGroup directly, so "Condition" is not looked at here; only groups
        // ruled out by ShouldSkipGroup are passed over.
        do
            g = seq->GetNextGroup(g);
        while (g && ShouldSkipGroup(g));
    }
}

void TPatientSelector::SetTooth(const QString& Id)
{
    SetPair(Id, IsTooth);
}

void TPatientSelector::SetGrid(const QString& Id)
{
    SetPair(Id, IsGridReference);
}

// kind refers to the caller's flag, IsTooth or IsGridReference, so one routine serves both. Id may
// name either point of the pair: the walk ends on the second, and the next click completes the
// pair.
void TPatientSelector::SetPair(const QString& Id, bool& kind)
{
    SetPoint(Id);
    if (!Group)
        return;
    kind = true;
    PointT1 = Group->GetFirst();
    Point = PointT2 = Group->GetNext(PointT1);
}

// Searches the whole sequence of the current view, including groups the walk would skip, and
// returns the first match. It does not use Group or Point, so it answers for any id.
IXMLPointSequencePointPtr TPatientSelector::GetPointSequencePoint(const QString& APoint) const
{
    const IXMLPointSequencePtr seq = LookupSequence();
    if (!seq)
        return nullptr;
    for (IXMLPointSequenceGroupPtr g = seq->GetFirstGroup(); g; g = seq->GetNextGroup(g))
        for (IXMLPointSequencePointPtr p = g->GetFirst(); p; p = g->GetNext(p))
            if (p->GetIdentifier() == APoint)
                return p;
    return nullptr;
}

IXMLPointSequenceGroupPtr TPatientSelector::GetPointSequenceGroup(const QString& APoint) const
{
    const IXMLPointSequencePointPtr p = GetPointSequencePoint(APoint);
    // The group is the parent element of the point; the cast gives null if that parent is not a
    // group.
    return p ? std::dynamic_pointer_cast<IXMLPointSequenceGroup>(p->ParentNode()) : nullptr;
}

// This test and the four after it search the sequence anew on each call. An id that is not in the
// sequence belongs to no kind, so they return false for it.
bool TPatientSelector::IsFromNormalGroup(const QString& APoint) const
{
    return IsKind(GetPointSequenceGroup(APoint), kGroup);
}

bool TPatientSelector::IsFromMainReference(const QString& APoint) const
{
    return IsKind(GetPointSequenceGroup(APoint), kMainReference);
}

bool TPatientSelector::IsFromReference(const QString& APoint) const
{
    return IsKind(GetPointSequenceGroup(APoint), kReference);
}

bool TPatientSelector::IsFromGridReference(const QString& APoint) const
{
    return IsKind(GetPointSequenceGroup(APoint), kGridReference);
}

bool TPatientSelector::IsFromTooth(const QString& APoint) const
{
    return IsKind(GetPointSequenceGroup(APoint), kTooth);
}

bool TPatientSelector::IsLastInGroup(const QString& APoint) const
{
    const IXMLPointSequenceGroupPtr g = GetPointSequenceGroup(APoint);
    return g && Identifier(g->GetLast()) == APoint;
}
