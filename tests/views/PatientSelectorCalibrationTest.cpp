// Picture corners from pixel size, resolution and enlargement, and the
// rescaling of landmarks when a picture's calibration is corrected.

#include "PatientSelectorFixture.h"

#include "KalvoErrors.h"

#include <limits>

using namespace session_fixtures;

namespace {

// A picture element of a given pixel size, without loading an image.
class TSizedPicture : public TXMLPicture {
public:
    // Corners depend on the pixel size, so a fixed 2000 x 1500 makes the expected numbers
    // computable by hand.
    QPoint GetDimension() const override { return QPoint(2000, 1500); }
};

// Keeps the document together with the element taken from it, so the picture's document lives as
// long as the test uses it.
struct TPicture {
    TXMLDocument doc;
    IXMLPicturePtr picture;
    TPicture(const QString& kind, double resolution, double enlargement)
    {
        // Registered before the text is parsed, so that the root element of this kind is created
        // as a TSizedPicture.
        doc.RegisterRootClass(kind, MakeNode<TSizedPicture>);
        doc.LoadFromXML(PictureXml(kind, resolution, enlargement));
        picture = doc.Root<IXMLPicture>();
    }
};

// NaN makes every ordered comparison false, so a check such as value <= 0 would let it through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(SessionCalibration, CornersOfALateralXray)
{
    TSession s(PatientXml(StageXml(1, {"Lateral"})));
    const auto set = s.Set(1);
    set->AddPoint("re2"); // an element without coordinates is reused, not doubled
    TPicture xray("Xray", 100, 10);
    s.ps.ResetReferencePoints(set, xray.picture, PictureOriginOffset(AVLateral));
    // 2000 pixels at 100 per inch are 50800 hundredths of a millimetre; dividing by 1.1 for the
    // enlargement gives 46181.8. The left edge lies 40 % of that, 18472.7, left of the origin. The
    // height is 38100 / 1.1 = 34636.4, half above and half below.
    EXPECT_EQ(s.At(set, "re1"), QPointF(-18473, 17318));
    EXPECT_EQ(s.At(set, "re2"), QPointF(-18473, -17318));
    EXPECT_EQ(s.At(set, "re3"), QPointF(27709, 17318));
    EXPECT_EQ(set->Points()->ChildCount(), 3);
    // The landmark keeps its fraction in memory, while the stored text read by At() is rounded to
    // whole numbers.
    EXPECT_NEAR(set->GetPoint("re1")->GetX(), -18472.727, 1e-3);
    // Corners alone do not make a picture count as digitized.
    EXPECT_FALSE(s.ps.IsDigitized(set, set->Xray()));

    // a photo's corners go to the photo landmarks, centred
    TPicture photo("Photo", 254, 0);
    s.ps.ResetReferencePoints(set, photo.picture, PictureOriginOffset(AVFrontal));
    // At 254 pixels per inch one pixel is 10 units, so the picture measures 20000 x 15000 about
    // its centre.
    EXPECT_EQ(s.At(set, "photo.re1"), QPointF(-10000, 7500));
    EXPECT_EQ(s.At(set, "photo.re3"), QPointF(10000, 7500));
    EXPECT_EQ(set->Points()->ChildCount(), 3);
}

TEST(SessionCalibration, AnUnusablePictureIsRefused)
{
    struct Case {
        double resolution, enlargement;
    };
    // Zero or negative resolution gives no usable scale. Enlargement -100 makes the factor 1 + e /
    // 100 zero, and -250 makes it -1.5.
    for (const Case& c : {Case{0, 10}, Case{-72, 0}, Case{100, -100}, Case{100, -250}}) {
        TSession s(PatientXml(StageXml(1, {"Lateral"})));
        TPicture xray("Xray", c.resolution, c.enlargement);
        EXPECT_THROW(s.ps.ResetReferencePoints(s.Set(1), xray.picture, QPoint(40, 50)), EKalvoError)
            << c.resolution << " " << c.enlargement;
        // The refusal must come before any corner is added, leaving the set empty.
        EXPECT_EQ(s.Set(1)->Points()->ChildCount(), 0);
    }
}

TEST(SessionCalibration, CorrectionsRescaleTheLandmarks)
{
    using Change = void (TPatientSelector::*)(const IXMLStagePtr&, const IXMLPointDataPtr&, const IXMLPicturePtr&,
                                              double);
    struct Case {
        const char* name;
        Change change;
        double oldValue;
        QPointF sa, photoSn; // afterwards, from (1000, -2000) and (300, 500)
    };
    // The new values are 200 and 0. Removing an enlargement of 10 multiplies by 1.1, so 1000
    // becomes 1100; doubling a resolution halves its own axis. X-ray corrections leave the photo
    // landmark alone, and photo corrections leave "sa" alone.
    const Case cases[] = {
        {"enlargement 10 -> 0", &TPatientSelector::ChangeEnlargement, 10, {1100, -2200}, {300, 500}},
        {"resolution x 100 -> 200", &TPatientSelector::ChangeResolutionX, 100, {500, -2000}, {300, 500}},
        {"resolution y 100 -> 200", &TPatientSelector::ChangeResolutionY, 100, {1000, -1000}, {300, 500}},
        {"photo enlargement 10 -> 0", &TPatientSelector::ChangePhotoEnlargement, 10, {1000, -2000}, {330, 550}},
        {"photo resolution x 100 -> 200", &TPatientSelector::ChangePhotoResolutionX, 100, {1000, -2000}, {150, 500}},
        {"photo resolution y 100 -> 200", &TPatientSelector::ChangePhotoResolutionY, 100, {1000, -2000}, {300, 250}},
    };
    for (const Case& c : cases) {
        TSession s(PatientXml(StageXml(1, {"Lateral"})));
        const auto set = s.Set(1);
        s.In(set, "sa", 1000, -2000);
        s.In(set, "photo.sn", 300, 500);
        set->GetCalculatedPointSafe("s")->SetXY(10, 10);
        TPicture picture("Xray", 200, 0); // the values after the edit
        (s.ps.*c.change)(s.StageNo(1), set, picture.picture, c.oldValue);
        EXPECT_EQ(s.At(set, "sa"), c.sa) << c.name;
        EXPECT_EQ(s.At(set, "photo.sn"), c.photoSn) << c.name;
        EXPECT_EQ(s.At(set, "s"), QPointF(10, 10)) << c.name; // derived landmarks are recomputed later

        // an old value that makes no calibration is refused, nothing moves
        const double bad = c.oldValue == 10 ? -100 : 0;
        for (double old : {bad, kNaN})
            EXPECT_THROW((s.ps.*c.change)(s.StageNo(1), set, picture.picture, old), EKalvoError) << c.name;
        // Still the values after the first, valid change: the refused calls have scaled nothing
        // further.
        EXPECT_EQ(s.At(set, "sa"), c.sa) << c.name;
        EXPECT_EQ(s.At(set, "photo.sn"), c.photoSn) << c.name;
    }
}

TEST(SessionCalibration, TheFirstStageGivesEveryStageItsMainReferenceLength)
{
    // Stage 3 has no lateral set, so the update has to pass over it and still reach stage 4.
    TSession s(PatientXml(StageXml(1, {"Lateral"}) + StageXml(2, {"Lateral"}) + StageXml(3, {"Frontal"}) +
                          StageXml(4, {"Lateral"})));
    s.In(s.Set(1), "cbr1", -7000, 0);
    s.In(s.Set(2), "cbr1", -6500, 5);
    s.In(s.Set(4), "cbr1", -6800, 0);
    // called for a later stage: nothing changes
    s.ps.UpdateMainReferences(s.StageNo(2), s.Set(2));
    EXPECT_EQ(s.At(s.Set(2), "cbr1"), QPointF(-6500, 5));
    s.ps.UpdateMainReferences(s.StageNo(1), s.Set(1));
    // The x of the first stage is taken over, while the later stage keeps its own y of 5.
    EXPECT_EQ(s.At(s.Set(2), "cbr1"), QPointF(-7000, 5));
    EXPECT_EQ(s.At(s.Set(4), "cbr1"), QPointF(-7000, 0));
    // a corrected enlargement of the first stage carries over
    TPicture xray("Xray", 72, 0);
    s.ps.ChangeEnlargement(s.StageNo(1), s.Set(1), xray.picture, 10);
    // -7000 * 1.1 = -7700, and the later stages receive the rescaled length without a separate
    // call.
    EXPECT_EQ(s.At(s.Set(1), "cbr1"), QPointF(-7700, 0));
    EXPECT_EQ(s.At(s.Set(4), "cbr1"), QPointF(-7700, 0));
}
