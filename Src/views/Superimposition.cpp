// Reference superimposition: the current picture and tracing are moved over the
// reference stage's until the anatomy matches, and accepting copies the
// superimposed group's landmarks into the current set through the overlay
// transform. The fixers correct a group of an existing set the same way, and
// the re-basing re-expresses a set in a corrected reference frame.

#include "PatientSelector.h"

#include "CDS.h"
#include "KalvoErrors.h"
#include "Maindata.h"
#include "MathLib.h"
#include "StringLib.h"
#include "SexRule.h"
#include "Stage.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kPhotoPrefix = QStringLiteral("photo.");

QString AfterFirstDot(const QString& id)
{
    QString head, tail;
    SplitAtChar(QLatin1Char('.'), id, head, tail);
    return tail;
}

QStringList SplitList(const QString& list)
{
    return list.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool IsSet(const IXMLPointPtr& p)
{
    return p && p->GetExists();
}

bool Finite(double a, double b, double c)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

// The reference landmark that the session copies: set in the reference set's
// "Points" or "CalculatedPoints" (and "PhotoPoints" for a "photo." id).
IXMLPointPtr SetReferencePoint(const IXMLPointDataPtr& reference, const QString& id)
{
    if (!reference || id.isEmpty() || !reference->GetPointExists(id))
        return nullptr;
    return reference->GetPoint(id);
}

// Moves every landmark of the group (nested groups passed over) by the rigid
// motion that takes line 1 onto line 2; nothing when either line is degenerate.
void SuperimposeGroup(const IXMLPointsPtr& group, double x1, double y1, double x2, double y2, double x3, double y3,
                      double x4, double y4)
{
    if (!group || (x1 == x2 && y1 == y2) || (x3 == x4 && y3 == y4))
        return;
    for (IXMLPointPtr p = group->GetFirst(); p; p = group->GetNext(p)) {
        if (!p->GetExists())
            continue;
        double nx, ny;
        SuperimposePoint(p->GetX(), p->GetY(), x1, y1, x2, y2, x3, y3, x4, y4, nx, ny);
        p->SetXY(nx, ny);
    }
}

} // namespace

void TPatientSelector::Transform(const IXMLPointPtr& P, double TranslationX, double TranslationY,
                                 double Rotation) const
{
    if (!P)
        return;
    double x, y;
    Transform2(x, y, P->GetX(), P->GetY(), TranslationX, TranslationY, Rotation);
    P->SetX(x);
    P->SetY(y);
}

void TPatientSelector::TransformInv(const IXMLPointPtr& P, double TranslationX, double TranslationY,
                                    double Rotation) const
{
    if (!P)
        return;
    double x, y;
    TransformInv2(x, y, P->GetX(), P->GetY(), TranslationX, TranslationY, Rotation);
    P->SetX(x);
    P->SetY(y);
}

void TPatientSelector::Transform2(double& ResX, double& ResY, double X, double Y, double TranslationX,
                                  double TranslationY, double Rotation) const
{
    RotatePoint(X + TranslationX, Y + TranslationY, 0, 0, Rotation, ResX, ResY);
}

void TPatientSelector::TransformInv2(double& ResX, double& ResY, double X, double Y, double TranslationX,
                                     double TranslationY, double Rotation) const
{
    double rx, ry;
    RotatePoint(X, Y, 0, 0, -Rotation, rx, ry);
    ResX = rx - TranslationX;
    ResY = ry - TranslationY;
}

IXMLPointsPtr TPatientSelector::FixedGroup(const QString& Id) const
{
    if (!CurrentAnalysis)
        return nullptr;
    return Id.startsWith(kPhotoPrefix) ? CurrentAnalysis->PhotoPoints() : CurrentAnalysis->Points();
}

bool TPatientSelector::AcceptReference(double TranslationX, double TranslationY, double Rotation)
{
    const double TX = TranslationX, TY = TranslationY, R = Rotation;
    if (ModeView != MVMainReference && ModeView != MVReference && ModeView != MVMainReferenceFixer &&
        ModeView != MVReferenceFixer)
        return true;
    // A transform that is not finite would clear the landmarks it moves.
    if (!Group || !Group->GetFirst() || !CurrentAnalysis || !Finite(TX, TY, R))
        return false;
    const QString a = Group->GetFirst()->GetIdentifier();
    const QString b = Group->GetLast()->GetIdentifier();

    // Everything the copy reads is looked up first: a reference stage that lacks
    // a landmark of the group leaves the overlay for the user to deal with.
    const bool mainReference = ModeView == MVMainReference || ModeView == MVMainReferenceFixer;
    const QString refA = ModeView == MVMainReference && a.startsWith(kPhotoPrefix) ? AfterFirstDot(a) : a;
    const IXMLPointPtr RA = SetReferencePoint(ReferenceAnalysis, refA);
    const IXMLPointPtr RB = mainReference ? nullptr : SetReferencePoint(ReferenceAnalysis, b);
    if (!RA || (!mainReference && !RB))
        return false;

    const IXMLPointPtr A = GetOrAddPoint(a);
    const IXMLPointPtr B = GetOrAddPoint(b);
    A->SetXY(RA->GetX(), RA->GetY());
    const EModeView mode = ModeView;
    if (mainReference) {
        B->SetXY(0, 0);
    } else {
        // A reference group: both landmarks come from the reference stage into the
        // current picture's frame, and the landmarks the group lists follow them.
        B->SetXY(RB->GetX(), RB->GetY());
        TransformInv(A, TX, TY, R);
        TransformInv(B, TX, TY, R);
        ApplyRelok(TX, TY, R);
        ApplyRelokRefs();
        ApplyDeleteRefs();
    }
    const bool walking = mode == MVMainReference || mode == MVReference;
    IsOverlay = false;
    ModeView = walking ? MVInput : MVNormal;
    RotationCenter.clear();
    if (walking) {
        // Past the group's two points.
        DetermineNextPoint();
        DetermineNextPoint();
    }
    if (mode == MVMainReference) {
        // The picture keeps the place where the user put it, while the main
        // reference takes over the reference stage's frame.
        const QString p = Prefix();
        for (const char* corner : {"re1", "re2", "re3"})
            if (const IXMLPointPtr c = DigitizedPoint(p + QLatin1String(corner)); IsSet(c))
                Transform(c, TX, TY, R);
    } else if (mode == MVMainReferenceFixer) {
        // The whole set follows the overlay while the main reference takes the reference's frame.
        const bool photo = !(ImageView == IVXray || ImageView == IVModel);
        const IXMLPointsPtr group = photo ? CurrentAnalysis->PhotoPoints() : CurrentAnalysis->Points();
        const QString keepA = photo ? AfterFirstDot(a) : a;
        const QString keepB = photo ? AfterFirstDot(b) : b;
        if (group)
            for (IXMLPointPtr p = group->GetFirst(); p; p = group->GetNext(p))
                if (p->GetId() != keepA && p->GetId() != keepB && p->GetExists())
                    Transform(p, TX, TY, R);
    }
    ReadBackLandmarks();
    return true;
}

void TPatientSelector::ApplyRelok(double TranslationX, double TranslationY, double Rotation)
{
    QString list = Group->GetAttribute(QStringLiteral("Relok"));
    const QString type = CurrentStageType();
    const bool surgical = type == QLatin1String("PS") || type == QLatin1String("AS");
    if (ModeView == MVReferenceFixer && surgical &&
        Group->GetAttribute(QStringLiteral("Id")) == QLatin1String("MaxillaryReferenceLine"))
        list = QStringLiteral("pm,nl2");
    for (const QString& id : SplitList(list)) {
        const IXMLPointsPtr points = ReferenceAnalysis->Points();
        const IXMLPointsPtr calculated = ReferenceAnalysis->CalculatedPoints();
        IXMLPointPtr ref;
        if (points && points->GetPointExists(id))
            ref = points->GetPoint(id);
        else if (calculated && calculated->GetPointExists(id))
            ref = calculated->GetPoint(id);
        if (!ref)
            continue;
        const IXMLPointPtr p = GetOrAddPoint(id);
        p->SetXY(ref->GetX(), ref->GetY());
        TransformInv(p, TranslationX, TranslationY, Rotation);
    }
}

void TPatientSelector::ApplyRelokRefs()
{
    QString list = Group->GetAttribute(QStringLiteral("RelokRefs"));
    const QString type = CurrentStageType();
    const bool surgical = type == QLatin1String("PS") || type == QLatin1String("AS");
    if (ModeView == MVReferenceFixer && surgical &&
        Group->GetAttribute(QStringLiteral("Id")) == QLatin1String("MandibularReferenceLine"))
        list.clear();
    for (const QString& entry : SplitList(list)) {
        const int underscore = entry.indexOf(QLatin1Char('_'));
        if (underscore < 0 || entry.left(underscore) != QLatin1String("ref"))
            continue;
        // The reference landmark's position in the reference frame, untransformed.
        const IXMLPointPtr ref = SetReferencePoint(ReferenceAnalysis, entry.mid(underscore + 1));
        if (!ref)
            continue;
        GetOrAddPoint(entry)->SetXY(ref->GetX(), ref->GetY());
    }
    CorrectMaxillaryRefs();
}

void TPatientSelector::CorrectMaxillaryRefs()
{
    const IXMLPointDataPtr& cur = CurrentAnalysis;
    for (const char* id : {"ref_mx1", "ref_mx2", "ref_mxrp", "ref_mxcr"})
        if (!cur->GetPointExists(QLatin1String(id)))
            return;

    // The age in years; unknown leaves the references as they were copied.
    double y = -1;
    const IXMLStagePtr stage = CurrentStage();
    if (const IXMLCDSPtr cds = stage ? stage->CDS() : nullptr) {
        try {
            const IXMLAgePtr skeletal = cds->GetSkeletalAge();
            const IXMLAgePtr chronological = cds->GetChronologicalAge();
            if (skeletal && skeletal->GetAdult())
                y = 18.9;
            else if (skeletal && skeletal->GetAge() != -1)
                y = skeletal->GetAge() / kDaysPerYear;
            else if (chronological && chronological->GetAge() != -1)
                y = chronological->GetAge() / kDaysPerYear;
        } catch (const EKalvoError&) {
            y = -1;
        }
    }
    const bool ageKnown = y >= 0 && std::isfinite(y);
    if (!ageKnown)
        Warn(QStringLiteral("The age at stage %1 cannot be determined; the maxillary references are not corrected "
                            "for growth.")
                 .arg(stage ? stage->No() : QString()));

    const IXMLPointDataPtr& ref = ReferenceAnalysis;
    const QString n = QStringLiteral("n"), sa = QStringLiteral("sa"), s = QStringLiteral("s");
    const QString spg = QStringLiteral("spg"), pg = QStringLiteral("pg");
    const QString ma1 = QStringLiteral("ma1"), ma2 = QStringLiteral("ma2");
    double dNSa = ref->GetChangeLength(n, sa, s) - cur->GetChangeLength(n, sa, s);
    const double dSpg = ref->GetChangeLength(spg, n, pg) - cur->GetChangeLength(spg, n, pg);
    const double dA1 = ref->GetAngleFromLineLToK(n, spg, sa, n) - cur->GetAngleFromLineLToK(n, spg, sa, n);
    const double dA2 = ref->GetAngleFromLineLToK(ma2, ma1, n, sa) - cur->GetAngleFromLineLToK(ma2, ma1, n, sa);

    double v = 0, w = 0;
    if (ageKnown) {
        const QString sex = Patient && Patient->Maindata() && Patient->Maindata()->SexNode()
                                ? Patient->Maindata()->SexNode()->Text()
                                : QString();
        if (!IsMale(sex)) {
            y = std::clamp(y, 6.5, 15.5);
            v = std::sqrt(std::max(0.0, (81 - (y - 6.5) * (y - 6.5)) * 49 / 81)) / 5;
            w = 0.3;
        } else {
            y = std::clamp(y, 6.5, 17.0);
            v = std::sqrt(std::max(0.0, (100 - (y - 7) * (y - 7)) * 49 / 100)) / 5;
            w = 0.28;
        }
    }
    const double Len = w * v * dSpg;
    const double A1 = w * v * dA1;
    double A2 = 0.5 * dA2 - A1;
    if (v == 0) {
        A2 = 0;
        dNSa = 0;
    }

    const QString mx1 = QStringLiteral("ref_mx1"), mx2 = QStringLiteral("ref_mx2");
    const QString mx1l = QStringLiteral("ref_mx1l"), mx2l = QStringLiteral("ref_mx2l");
    const QString mxrp = QStringLiteral("ref_mxrp"), mxcr = QStringLiteral("ref_mxcr");
    cur->AssignPoint(QStringLiteral("tp1"), n);
    cur->Grow({QStringLiteral("tp1"), mxrp, mxcr, mx1, mx2, mx1l, mx2l}, sa, -dNSa);
    cur->Rotate({mx1, mx2, mx1l, mx2l, mxrp, mxcr}, n, A1);
    cur->Grow({mxrp, mxcr, mx1, mx2, mx1l, mx2l}, n, Len);
    cur->Rotate({mx1, mx2}, mxcr, A2);
    cur->Rotate({mx1l, mx2l}, mxcr, A2);
}

void TPatientSelector::ApplyDeleteRefs()
{
    const IXMLPointDataPtr& cur = CurrentAnalysis;
    for (const char* id : {"ref_mx1", "ref_mx2", "ref_mxrp"})
        if (!cur->GetPointExists(QLatin1String(id)))
            return;
    if (const IXMLPointsPtr points = cur->Points())
        for (const QString& id : SplitList(Group->GetAttribute(QStringLiteral("DeleteRefs"))))
            points->DeletePoint(id);
}

void TPatientSelector::StartFixer(EModeView Mode, const QString& PointName)
{
    ModeView = Mode;
    Group = GetPointSequenceGroup(PointName);
    PointT1 = Group ? Group->GetFirst() : nullptr;
    PointT2 = Point = Group ? Group->GetLast() : nullptr;
    FFixerT1Saved = FFixerT2Saved = false;
    if (const IXMLPointPtr p = PointT1 ? DigitizedPoint(PointT1->GetIdentifier()) : nullptr; IsSet(p)) {
        FixerT1X = p->GetX();
        FixerT1Y = p->GetY();
        FFixerT1Saved = true;
    }
    if (const IXMLPointPtr p = PointT2 ? DigitizedPoint(PointT2->GetIdentifier()) : nullptr; IsSet(p)) {
        FixerT2X = p->GetX();
        FixerT2Y = p->GetY();
        FFixerT2Saved = true;
    }
    if (Mode == MVReferenceFixer || Mode == MVMainReferenceFixer) {
        RotationCenter = Group ? Group->GetAttribute(QStringLiteral("RotationCenter")) : QString();
        IsOverlay = true;
    }
}

void TPatientSelector::StartToothFixer(const QString& PointName)
{
    StartFixer(MVToothFixer, PointName);
}

void TPatientSelector::StartGridReferenceFixer(const QString& PointName)
{
    StartFixer(MVGridReferenceFixer, PointName);
}

void TPatientSelector::StartReferenceFixer(const QString& PointName)
{
    StartFixer(MVReferenceFixer, PointName);
}

void TPatientSelector::StartMainReferenceFixer(const QString& PointName)
{
    StartFixer(MVMainReferenceFixer, PointName);
}

void TPatientSelector::RestoreFixerPoints()
{
    // A landmark that was not set when the fixer started has no position to go back to.
    if (PointT1 && FFixerT1Saved)
        if (const IXMLPointPtr p = DigitizedPoint(PointT1->GetIdentifier()))
            p->SetXY(FixerT1X, FixerT1Y);
    if (PointT2 && FFixerT2Saved)
        if (const IXMLPointPtr p = DigitizedPoint(PointT2->GetIdentifier()))
            p->SetXY(FixerT2X, FixerT2Y);
}

void TPatientSelector::RelokMainReference(const IXMLPointSequenceGroupPtr& G)
{
    if (!G || !G->GetFirst())
        return;
    const QString first = G->GetFirst()->GetIdentifier();
    const IXMLPointPtr F = DigitizedPoint(first);
    const IXMLPointPtr L = DigitizedPoint(G->GetLast()->GetIdentifier());
    if (!IsSet(F) || !IsSet(L) || (F->GetX() == L->GetX() && F->GetY() == L->GetY()))
        return;
    // The motion is fixed by F and L as they are before any landmark moves.
    SuperimposeGroup(FixedGroup(first), L->GetX(), L->GetY(), F->GetX(), F->GetY(), 0, 0, -10000, 0);
    DetermineReferenceIds();
    if (!ThirdRefId.isEmpty())
        if (const IXMLPointPtr third = GetOrAddPoint(ThirdRefId))
            third->SetXY(F->GetX(), F->GetY());
}

void TPatientSelector::RelokGridReference(const IXMLPointSequenceGroupPtr& G)
{
    if (!G || !G->GetFirst())
        return;
    const QString first = G->GetFirst()->GetIdentifier();
    const IXMLPointPtr F = DigitizedPoint(first);
    const IXMLPointPtr L = DigitizedPoint(G->GetLast()->GetIdentifier());
    if (!IsSet(F) || !IsSet(L))
        return;
    SuperimposeGroup(FixedGroup(first), F->GetX(), F->GetY(), L->GetX(), L->GetY(), FixerT1X, FixerT1Y, FixerT2X,
                     FixerT2Y);
}

void TPatientSelector::GetCurrentReferenceRelok(double& NewTranslationX, double& NewTranslationY,
                                                double& NewRotation, double BaseTranslationX,
                                                double BaseTranslationY, double BaseRotation, double TranslationX,
                                                double TranslationY, double Rotation) const
{
    NewTranslationX = NewTranslationY = NewRotation = 0;
    if (!Group || !Group->GetFirst())
        return;
    const IXMLPointPtr F = SetReferencePoint(ReferenceAnalysis, Group->GetFirst()->GetIdentifier());
    const IXMLPointPtr L = SetReferencePoint(ReferenceAnalysis, Group->GetLast()->GetIdentifier());
    if (!F || !L)
        return;
    double a1x, a1y, a2x, a2y, b1x, b1y, b2x, b2y;
    RotateThenOffset(F->GetX(), F->GetY(), BaseTranslationX, BaseTranslationY, BaseRotation, a1x, a1y);
    RotateThenOffset(L->GetX(), L->GetY(), BaseTranslationX, BaseTranslationY, BaseRotation, a2x, a2y);
    RotateThenOffset(F->GetX(), F->GetY(), TranslationX, TranslationY, Rotation, b1x, b1y);
    RotateThenOffset(L->GetX(), L->GetY(), TranslationX, TranslationY, Rotation, b2x, b2y);
    if ((a1x == a2x && a1y == a2y) || (b1x == b2x && b1y == b2y))
        return;
    const double rotation = -RadToDeg(AngleBetweenLines(a2x, a2y, a1x, a1y, b2x, b2y, b1x, b1y));
    double qx, qy;
    SuperimposePoint(b2x, b2y, a2x, a2y, a1x, a1y, 0, 0, -1000, 0, qx, qy);
    if (!Finite(rotation, qx, qy))
        return;
    NewRotation = rotation;
    NewTranslationX = -qx;
    NewTranslationY = -qy;
}
