// Picture corners and calibration: a picture is placed in the world by three
// corner landmarks computed from its pixel size, resolution and radiographic
// enlargement, so that world units are hundredths of a millimetre on the
// patient; correcting the enlargement or the resolution later rescales the
// digitized landmarks so they keep their place on the picture.

#include "PatientSelector.h"

#include "KalvoErrors.h"
#include "MathLib.h"
#include "Stages.h"

#include <cmath>

namespace {

void RequireResolution(double value, const char* name)
{
    // NaN has to be caught by isfinite, since a comparison with it is false and would let it
    // through.
    if (!std::isfinite(value) || value <= 0)
        throw EKalvoError(QStringLiteral("The picture's %1 must be a number of dots per inch above 0, not %2.")
                              .arg(QLatin1String(name), FloatToStrDot(value)));
}

void RequireEnlargement(double value)
{
    // At -100 the divisor 100 + enlargement becomes zero, and below it the scale would turn
    // negative and mirror the landmarks.
    if (!std::isfinite(value) || value <= -100)
        throw EKalvoError(QStringLiteral("The picture's enlargement must be a percentage above -100, not %1.")
                              .arg(FloatToStrDot(value)));
}

void RequireFactor(double value)
{
    // Two valid inputs can still give a useless quotient: 1e200 / 1e-200 overflows to infinity,
    // and the reverse underflows to 0, which would draw the landmarks together into one point.
    if (!std::isfinite(value) || value == 0)
        throw EKalvoError(QStringLiteral("The landmarks cannot be rescaled by %1.").arg(FloatToStrDot(value)));
}

// The factor that keeps landmarks in place when the enlargement changed from old to now.
double EnlargementFactor(double old, double now)
{
    RequireEnlargement(old);
    RequireEnlargement(now);
    // From 0 to 25 percent the factor is 100 / 125 = 0.8: a more enlarged picture stands for a
    // smaller area on the patient, so the landmarks move closer to the origin.
    const double s = (100 + old) / (100 + now);
    RequireFactor(s);
    return s;
}

// The factor that keeps landmarks in place when a resolution changed from old to now.
double ResolutionFactor(double old, double now, const char* name)
{
    RequireResolution(old, name);
    RequireResolution(now, name);
    // From 150 to 300 dots per inch the factor is 0.5, since each pixel now covers half the
    // length.
    const double s = old / now;
    RequireFactor(s);
    return s;
}

void Scale(const IXMLPointsPtr& points, double sx, double sy)
{
    if (points)
        points->ScalePointsXY(sx, sy, false);
}

} // namespace

void TPatientSelector::ResetReferencePoints(const IXMLPointDataPtr& Analysis, const IXMLPicturePtr& Picture,
                                            QPoint Offset)
{
    if (!Analysis || !Picture)
        return;
    // Photo corners are stored under prefixed names, so they do not overwrite the X-ray corners of
    // the same analysis.
    const QString p = Picture->IsPhoto() ? QStringLiteral("photo.") : QString();
    // The X resolution serves both axes, as the pictures are placed with square pixels.
    const double resolution = Picture->GetResolutionX();
    const double enlargement = Picture->GetEnlargement();
    // Both checks run before a corner is written, so a bad value throws and leaves the old corners
    // intact.
    RequireResolution(resolution, "resolution");
    RequireEnlargement(enlargement);
    // World units per pixel: 25.4 mm to the inch, times 100 for hundredths. At 254 dots per inch
    // this is 10, and an enlargement of 25 percent reduces it to 8.
    const double d = 25.4 / resolution * 100 * (1 / (enlargement / 100 + 1));
    const QPoint size = Picture->GetDimension();
    const double W = size.x(), H = size.y();
    // Offset is a percentage of the picture size. With 1000 x 800 pixels, d = 10 and an offset of
    // (50, 50), re1 is (-5000, 4000), re2 (-5000, -4000) and re3 (5000, 4000), which centres the
    // picture on the origin.
    const double x0 = -W * d * Offset.x() / 100;
    const double y0 = H * d * Offset.y() / 100;
    GetOrAddDigitizedPoint(Analysis, p + QStringLiteral("re1"))->SetXY(x0, y0);
    GetOrAddDigitizedPoint(Analysis, p + QStringLiteral("re2"))->SetXY(x0, y0 - H * d);
    GetOrAddDigitizedPoint(Analysis, p + QStringLiteral("re3"))->SetXY(x0 + W * d, y0);
}

// Carries the x of landmark cbr1 from the first stage's lateral analysis to the later stages.
// Changes to another stage or analysis do nothing here. Only x is copied, and a stage without the
// landmark is passed over, not given one.
void TPatientSelector::UpdateMainReferences(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis)
{
    if (!Patient || !Stage || !Analysis || Analysis->NodeName() != QLatin1String("Lateral"))
        return;
    const IXMLStagesPtr stages = Patient->Stages();
    if (!stages || stages->GetFirst() != Stage)
        return;
    const IXMLPointDataPtr firstLateral = Stage->Lateral();
    const IXMLPointsPtr firstPoints = firstLateral ? firstLateral->Points() : nullptr;
    if (!firstPoints || !firstPoints->GetPointExists(QStringLiteral("cbr1")))
        return;
    const double x = firstPoints->GetPoint(QStringLiteral("cbr1"))->GetX();
    for (IXMLStagePtr s = stages->GetNext(Stage); s; s = stages->GetNext(s)) {
        const IXMLPointDataPtr lateral = s->Lateral();
        const IXMLPointsPtr points = lateral ? lateral->Points() : nullptr;
        if (points && points->GetPointExists(QStringLiteral("cbr1")))
            points->GetPoint(QStringLiteral("cbr1"))->SetX(x);
    }
}

void TPatientSelector::ChangeEnlargement(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis,
                                         const IXMLPicturePtr& Picture, double OldValue)
{
    if (!Analysis || !Picture)
        return;
    // The picture must already hold the new enlargement, with the former one passed in. A second
    // call for the same change would scale again.
    const double s = EnlargementFactor(OldValue, Picture->GetEnlargement());
    Scale(Analysis->Points(), s, s);
    // Runs after scaling, so the later stages receive the new x of cbr1.
    UpdateMainReferences(Stage, Analysis);
}

void TPatientSelector::ChangeResolutionX(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis,
                                         const IXMLPicturePtr& Picture, double OldValue)
{
    if (!Analysis || !Picture)
        return;
    const double s = ResolutionFactor(OldValue, Picture->GetResolutionX(), "ResolutionX");
    // Only x is scaled; a factor of 1 leaves y alone.
    Scale(Analysis->Points(), s, 1);
    UpdateMainReferences(Stage, Analysis);
}

void TPatientSelector::ChangeResolutionY(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis,
                                         const IXMLPicturePtr& Picture, double OldValue)
{
    if (!Analysis || !Picture)
        return;
    const double s = ResolutionFactor(OldValue, Picture->GetResolutionY(), "ResolutionY");
    // The counterpart for y: the x of cbr1 does not change here, but the later stages are still
    // aligned to it.
    Scale(Analysis->Points(), 1, s);
    UpdateMainReferences(Stage, Analysis);
}

void TPatientSelector::ChangePhotoEnlargement(const IXMLStagePtr&, const IXMLPointDataPtr& Analysis,
                                              const IXMLPicturePtr& Picture, double OldValue)
{
    if (!Analysis || !Picture)
        return;
    const double s = EnlargementFactor(OldValue, Picture->GetEnlargement());
    // Photo landmarks are a list of their own. UpdateMainReferences works on Points(), so it has
    // no part in the photo variants.
    Scale(Analysis->PhotoPoints(), s, s);
}

void TPatientSelector::ChangePhotoResolutionX(const IXMLStagePtr&, const IXMLPointDataPtr& Analysis,
                                              const IXMLPicturePtr& Picture, double OldValue)
{
    if (!Analysis || !Picture)
        return;
    const double s = ResolutionFactor(OldValue, Picture->GetResolutionX(), "ResolutionX");
    // The X-ray landmarks in Points() stay put, as they depend on the resolution of another
    // picture.
    Scale(Analysis->PhotoPoints(), s, 1);
}

void TPatientSelector::ChangePhotoResolutionY(const IXMLStagePtr&, const IXMLPointDataPtr& Analysis,
                                              const IXMLPicturePtr& Picture, double OldValue)
{
    if (!Analysis || !Picture)
        return;
    const double s = ResolutionFactor(OldValue, Picture->GetResolutionY(), "ResolutionY");
    Scale(Analysis->PhotoPoints(), 1, s);
}
