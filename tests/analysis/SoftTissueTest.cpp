#include "SoftTissue.h"

#include "SimulationFixture.h"

#include "KalvoErrors.h"

#include <QFile>
#include <QPointF>
#include <QRegularExpression>
#include <cmath>

TEST(SoftTissue, LipResponse)
{
    struct Case {
        double M, C, T, X;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        // Retracted 4 mm with a strained lip: the lip follows beyond its strain.
        {-400, 30, 150, -400 - 30 + 150},
        // Retracted 1 mm with that strain: the lip does not follow.
        {-100, 0, 150, 0},
        // Retracted without strain: the full difference.
        {-100, 20, -5, -120},
        // Advanced 5 mm, lip unchanged, thin lip.
        {500, 0, -20, 227.5},
        // Advanced without a thin lip: 0.7 of the difference.
        {500, 0, 20, 350},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(LipResponse(c.M, c.C, c.T), c.X, 1e-9) << c.M << " " << c.C << " " << c.T;
}

namespace {

// A profile facing +x: sagittal line "acr"-"sa" horizontal, lips and chin in front.
void Profile(TSimulationFixture& f)
{
    const std::vector<std::tuple<const char*, double, double>> points = {
        {"sa", 0, 0},       {"acr", 10000, 0},  {"n", 7000, 2000},   {"sp", 6000, -2000}, {"isi", 6500, -5000},
        {"asi", 5800, -2500}, {"ls", 8000, -4500}, {"lst", 7800, -4800}, {"sts", 7600, -5100},
        {"sti", 7500, -5400}, {"pgs", 7400, -9000}, {"ss", 6200, -3000}, {"sss", 7600, -3200},
        {"sm", 6000, -7000}, {"sms", 7200, -7200}};
    for (const auto& [id, x, y] : points) {
        f.In(id, x, y);
        f.Ref()->AddPoint(QString("photo.") + id)->SetXY(x, y);
    }
    // The projections the lateral recipe keeps in the reference.
    const auto proj = [&](const char* res, const char* pt) { f.Ref()->CalculateProjection(res, pt, "acr", "sa"); };
    f.Ref()->CalculateTrans("pr", "isi", "asi", -29.0 / 190.0, 9.0 / 19.0);
    proj("spp", "sp");
    proj("prp", "pr");
    proj("isip", "isi");
    proj("lsp", "ls");
    proj("ssp", "ss");
    proj("tsp", "sss");
    proj("smp", "sm");
    proj("smsp", "sms");
    proj("photo.lsp", "photo.ls");
    proj("photo.tsp", "photo.sss");
    proj("photo.smsp", "photo.sms");
}

} // namespace

TEST(SoftTissue, UnchangedProfileStillClosesTheLips)
{
    TSimulationFixture f;
    Profile(f);
    f.sim->CopyReferencePointSet(f.Ref());
    auto C = f.Context();
    SimulateSoftTissue(C);
    const auto sim = f.Sim();
    // The hard tissue did not move, so neither do the soft-tissue A and B points.
    for (const char* id : {"sss", "sms", "photo.sss", "photo.sms"})
        ExpectAt(sim, id, f.Ref()->GetPoint(id)->GetX(), f.Ref()->GetPoint(id)->GetY());
    // The stomion a quarter of the way from "sts" to the foot of "sti" on the line "sts"-"stsp".
    // (The stored reference projections carry rounded text, hence the tolerance.)
    for (const char* id : {"sto", "sts", "sti", "photo.sto", "photo.sti"}) {
        SCOPED_TRACE(id);
        EXPECT_NEAR(sim->GetPoint(id)->GetX(), 7600, 0.05);
        EXPECT_NEAR(sim->GetPoint(id)->GetY(), -5100 + 0.25 * (-5400 + 5100), 0.05);
    }
    // The lower lip is rebuilt from the stomion even without adjustments.
    EXPECT_TRUE(sim->GetPointExists("li") && sim->GetPointExists("lit") && sim->GetPointExists("llt"));
    EXPECT_TRUE(sim->GetPointExists("photo.pli") && sim->GetPointExists("photo.sl"));
}

TEST(SoftTissue, BadLipAdjustmentEndsTheStep)
{
    TSimulationFixture f;
    Profile(f);
    f.sim->CopyReferencePointSet(f.Ref());
    f.sim->GetLipAdjustment()->ChildNode("LiHorAdjust")->SetText("x");
    auto C = f.Context();
    EXPECT_THROW(SimulateSoftTissue(C), EConvertError);
}

// Each lip row moves its landmark by the sign and along the line the simulation
// help gives: a Ver row along the lip line from the upper lip (ls) to soft-tissue
// pogonion (pgs), down toward pgs for a positive value; a Hor row square to that
// line, forward away from stomion for a positive value.
TEST(SoftTissue, LipRowsMoveTheirLandmarkAsTheHelpSays)
{
    struct Row {
        const char* Name;
        const char* Landmark;
        bool Vertical;
    };
    const Row rows[] = {{"LitHorAdjust", "lit", false},       {"LitVerAdjust", "lit", true},
                        {"LiHorAdjust", "li", false},         {"LiVerAdjust", "li", true},
                        {"PliHorAdjust", "photo.pli", false}, {"PliVerAdjust", "photo.pli", true},
                        {"LltHorAdjust", "llt", false},       {"LltVerAdjust", "llt", true},
                        {"SlHorAdjust", "photo.sl", false},   {"SlVerAdjust", "photo.sl", true}};
    struct Lip {
        QPointF At, Sto, Ls, Pgs;
    };
    const auto lip = [](const char* row, double value, const char* id) {
        TSimulationFixture f;
        Profile(f);
        f.sim->CopyReferencePointSet(f.Ref());
        f.sim->GetLipAdjustment()->ChildNode(row)->SetText(QString::number(value));
        auto C = f.Context();
        SimulateSoftTissue(C);
        const QString prefix = QString(id).startsWith("photo.") ? "photo." : "";
        const auto at = [&](const QString& p) {
            const IXMLPointPtr point = f.Sim()->GetPoint(p);
            return QPointF(point->GetX(), point->GetY());
        };
        return Lip{at(id), at(prefix + "sto"), at(prefix + "ls"), at(prefix + "pgs")};
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        const Lip rest = lip(r.Name, 0, r.Landmark), moved = lip(r.Name, 1.5, r.Landmark);
        const QPointF d = moved.At - rest.At;
        const QPointF line = rest.Pgs - rest.Ls;
        const QPointF u = line / std::hypot(line.x(), line.y());
        QPointF n(-u.y(), u.x());
        if (QPointF::dotProduct(n, rest.Ls - rest.Sto) < 0)
            n = -n;
        ASSERT_GT(n.x(), 0) << "forward is +x in this profile";
        if (r.Vertical) {
            EXPECT_NEAR(QPointF::dotProduct(d, u), 150, 2) << "1.5 mm down the lip line";
            EXPECT_NEAR(QPointF::dotProduct(d, n), 0, 20) << "hardly across it";
            EXPECT_LT(d.y(), 0) << "a positive Ver row lowers the landmark";
        } else {
            EXPECT_NEAR(QPointF::dotProduct(d, n), 150, 0.01) << "1.5 mm forward, square to the lip line";
            EXPECT_NEAR(QPointF::dotProduct(d, u), 0, 0.01);
            EXPECT_GT(d.x(), 0);
            EXPECT_NE(d.y(), 0) << "the lip line leans: the move is not horizontal";
        }
    }
    // The example of the help: LiVerAdjust = -1.5 lifts li.
    EXPECT_GT(lip("LiVerAdjust", -1.5, "li").At.y(), lip("LiVerAdjust", 0, "li").At.y());

    // And the help says so, row by row.
    QFile help(QStringLiteral(KALVO_SOURCE_DIR "/System/Help/Simulations.html"));
    ASSERT_TRUE(help.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(help.readAll());
    for (const Row& r : rows) {
        const QString positive = r.Vertical ? "down, toward soft-tissue pogonion" : "forward, away from stomion";
        EXPECT_TRUE(text.contains(QRegularExpression(QString("<td>%1</td><td>[^<]*</td><td>%2</td>").arg(r.Name, positive))))
            << r.Name;
    }
}
