// The profile photo warped to a simulation, drawn into a framebuffer object: an
// unchanged simulation shows the photo where the main view puts it, mirrored
// photos mirror their texture, the grids come in their colours, nothing is drawn
// when the road to the photo is missing, and a row whose landmark is missing is
// carried by its neighbours.

#include "AnalysisRegistry.h"
#include "DrawingSettings.h"
#include "KoglSimulationImage.h"
#include "Patient.h"
#include "PatientSelector.h"
#include "Picture.h"
#include "Point.h"
#include "Simulations.h"
#include "Stage.h"
#include "Stages.h"
#include "views/ShaderTestContext.h"

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

using namespace shader_test;

namespace {

// The photo: 4000 x 5600 world units with re2 at the origin, 50 world units a pixel
// on the target, the picture's edges on pixel centres.
constexpr double KLeft = -475, KBottom = -475, KUnits = 50;
constexpr int KWidth = 100, KHeight = 132;

// Every landmark the warp pins, as in a profile facing -x: the soft-tissue points
// at x 1400 one row (200 units) apart, the deep anchors at x 3000.
std::map<QString, std::pair<double, double>> Landmarks()
{
    const char* rows[] = {nullptr, "sme", "gns", "pns", "ct", "pgs", "sms", "sl", "llt", "pli", "li", "lit",
                          nullptr, nullptr, "lst", "ls", "pls", "sss", "sn", "nst", "lnt", "prn", "unt", "dn",
                          "ns", "gs", "sgs", "ft"};
    std::map<QString, std::pair<double, double>> out;
    for (int j = 1; j <= 27; ++j)
        if (rows[j])
            out[QStringLiteral("photo.") + rows[j]] = {1400, j * 200};
    out["photo.sto"] = {1400, 2500};
    out["photo.sts"] = {1400, 2600};
    out["photo.sti"] = {1400, 2400};
    out["photo.re1"] = {0, 5600};
    out["photo.re2"] = {0, 0};
    out["photo.re3"] = {4000, 5600};
    out["sa"] = {3000, 5000};
    out["pfh1"] = {3000, 3600};
    out["pfh2"] = {3000, 1800};
    out["mlp"] = {3000, 400};
    return out;
}

QString LateralXml(const QString& photoFile)
{
    QString points, photoPoints;
    for (const auto& [id, p] : Landmarks()) {
        const QString xml = QStringLiteral("<Point Id=\"%1\"><X>%2</X><Y>%3</Y></Point>")
                                .arg(id.startsWith("photo.") ? id.mid(6) : id)
                                .arg(p.first)
                                .arg(p.second);
        (id.startsWith("photo.") ? photoPoints : points) += xml;
    }
    return QStringLiteral("<Lateral><Photo><Filename>%1</Filename><Mirror>False</Mirror></Photo>"
                          "<Points>%2</Points><PhotoPoints>%3</PhotoPoints><CalculatedPoints/></Lateral>")
        .arg(photoFile, points, photoPoints);
}

class SimulationImage : public TShaderGLTarget {
protected:
    void SetUp() override
    {
        TShaderGLTarget::SetUp();
        ASSERT_TRUE(dir.isValid());
        Target(KWidth, KHeight, KLeft, KBottom, KUnits);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        Open(Gradient());
    }

    // A 40 x 56 picture of smooth colours; its top-left 4 x 4 corner is black, so
    // only that corner is keyed out of the photo.
    static QImage Gradient()
    {
        QImage image(40, 56, QImage::Format_RGB32);
        for (int y = 0; y < 56; ++y)
            for (int x = 0; x < 40; ++x)
                image.setPixel(x, y, qRgb(40 + 5 * x, 40 + 3 * y, 220 - 4 * x));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                image.setPixel(x, y, qRgb(0, 0, 0));
        return image;
    }

    // A patient with stage 1 and a simulation of it whose landmarks are the stage's.
    void Open(const QImage& photo)
    {
        // The texture of an earlier document goes with it.
        if (stage)
            Photo()->Clean();
        const QString file = dir.filePath("photo.bmp");
        ASSERT_TRUE(photo.save(file, "BMP"));
        RegisterAnalysisClasses();
        RegisterPatientRoot(doc);
        const QString lateral = LateralXml(file);
        doc.LoadFromXML(QStringLiteral("<Patient><MainData><Sex>Male</Sex></MainData><Stages><Stage><No>1</No>"
                                       "<Type>MA</Type>%1</Stage></Stages><Simulations><Simulation><No>1</No>"
                                       "<Type>Growth</Type><Reference1>1</Reference1><Reference2>None</Reference2>"
                                       "%1</Simulation></Simulations></Patient>")
                            .arg(lateral));
        patient = doc.Root<IXMLPatient>();
        stage = patient->Stages()->GetStage(1);
        simulation = patient->Simulations()->GetSimulation(1);
        ASSERT_TRUE(stage && simulation && stage->Lateral() && simulation->Lateral());
        patient->Simulations()->SetCurrent(simulation);
        ASSERT_EQ(Photo()->Load(), QPoint(40, 56));
        ps.Patient = patient;
        warp.PS = &ps;
        warp.DS = &ds;
    }

    IXMLPicturePtr Photo() const { return stage->Lateral()->Photo(); }

    // The photo drawn unwarped, as the main view places a picture by its corners.
    void DrawPlain() const
    {
        const bool mirror = Photo()->GetMirror();
        glBindTexture(GL_TEXTURE_2D, Photo()->GetTextureId());
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(mirror ? 0 : 1, 0);
        glVertex2f(4000, 0);
        glTexCoord2f(mirror ? 1 : 0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(mirror ? 1 : 0, 1);
        glVertex2f(0, 5600);
        glTexCoord2f(mirror ? 0 : 1, 1);
        glVertex2f(4000, 5600);
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    std::vector<TRgba> Warp()
    {
        Clear();
        warp.Render();
        return Pixels();
    }

    // How many pixels differ by more than 2 in a channel.
    static int Differences(const std::vector<TRgba>& a, const std::vector<TRgba>& b)
    {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (size_t k = 0; k < 4; ++k)
                if (std::abs(a[i][k] - b[i][k]) > 2) {
                    ++n;
                    break;
                }
        return n;
    }
    static bool Empty(const std::vector<TRgba>& pixels)
    {
        return std::all_of(pixels.begin(), pixels.end(), [](const TRgba& p) { return p == TRgba{0, 0, 0, 0}; });
    }

    QTemporaryDir dir;
    TXMLDocument doc;
    IXMLPatientPtr patient;
    IXMLStagePtr stage;
    IXMLSimulationPtr simulation;
    TPatientSelector ps{QString()};
    TDrawingSettings ds;
    TKoglSimulationImage warp;
};

} // namespace

TEST_F(SimulationImage, UnchangedSimulationShowsThePhotoAsTheViewPlacesIt)
{
    for (const bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "not mirrored");
        Photo()->SetMirror(mirror);
        Clear();
        DrawPlain();
        const std::vector<TRgba> plain = Pixels();
        EXPECT_FALSE(Empty(plain));
        EXPECT_EQ(Differences(Warp(), plain), 0);
        EXPECT_EQ(warp.Simulation, simulation);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(SimulationImage, MirroredPhotoMirrorsOnlyTheTexture)
{
    warp.Render();
    const auto texture = warp.InputTextureGrid();
    const auto output = warp.OutputWorldGrid();
    EXPECT_EQ(warp.InputWorldGrid(), output);
    // Rows 0 and 28 and the corners keep the regular grid.
    EXPECT_EQ(output[0][0], (TKoglSimulationImage::TGridPoint{0, 0}));
    EXPECT_EQ(output[0][28], (TKoglSimulationImage::TGridPoint{0, 5600}));
    EXPECT_EQ(output[4][28], (TKoglSimulationImage::TGridPoint{4000, 5600}));
    EXPECT_FLOAT_EQ(texture[4][28][0], 1);
    EXPECT_FLOAT_EQ(texture[4][28][1], 1);

    Photo()->SetMirror(true);
    warp.Render();
    EXPECT_EQ(warp.OutputWorldGrid(), output);
    for (int i = 0; i < TKoglSimulationImage::KColumns; ++i)
        for (int j = 0; j < TKoglSimulationImage::KRows; ++j) {
            EXPECT_FLOAT_EQ(warp.InputTextureGrid()[i][j][0], 1 - texture[i][j][0]) << i << "," << j;
            EXPECT_FLOAT_EQ(warp.InputTextureGrid()[i][j][1], texture[i][j][1]) << i << "," << j;
        }
}

TEST_F(SimulationImage, MovedLandmarksMoveTheirGridPoints)
{
    simulation->Lateral()->GetPoint("photo.pgs")->SetXY(1100, 1050);
    warp.Render();
    const auto& in = warp.InputWorldGrid();
    const auto& out = warp.OutputWorldGrid();
    // Column 1 of row 5 is pgs one millimetre in front; column 0 its foot on the front edge.
    EXPECT_EQ(in[1][5], (TKoglSimulationImage::TGridPoint{1300, 1000}));
    EXPECT_EQ(out[1][5], (TKoglSimulationImage::TGridPoint{1000, 1050}));
    EXPECT_EQ(out[2][5], (TKoglSimulationImage::TGridPoint{1100, 1050}));
    EXPECT_EQ(out[0][5], out[0][4]);
    EXPECT_NEAR(out[0][9][0], 0, 1e-3);
    EXPECT_FLOAT_EQ(out[0][9][1], 1800);
    // The photo moved with it: the drawing differs from the unwarped photo.
    Clear();
    DrawPlain();
    EXPECT_GT(Differences(Warp(), Pixels()), 0);
}

TEST_F(SimulationImage, GridsInTheirColours)
{
    // A photo of one colour is keyed out whole, so only the grid lines show.
    QImage flat(40, 56, QImage::Format_RGB32);
    flat.fill(qRgb(90, 90, 90));
    Open(flat);
    struct TCase {
        bool output, input;
        TRgba line;
    } const cases[] = {
        {false, false, {0, 0, 0, 0}},
        {true, false, {128, 128, 128, 64}},
        {false, true, {0, 128, 0, 64}},
        {true, true, {64, 191, 64, 96}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.output ? "output " : "") + (c.input ? "input" : ""));
        ds.ShowOutputSimulationGrid = c.output;
        ds.ShowInputSimulationGrid = c.input;
        const std::vector<TRgba> pixels = Warp();
        // The right edge at x 4000, at y 4050, away from the rows' lines.
        const TRgba line = pixels[size_t(90) * KWidth + 89];
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(line[k], c.line[k], 3) << "channel " << k;
        // Away from every line nothing is drawn.
        EXPECT_EQ(pixels[size_t(90) * KWidth + 95], (TRgba{0, 0, 0, 0}));
        EXPECT_EQ(pixels[size_t(90) * KWidth + 80], (TRgba{0, 0, 0, 0}));
    }
}

TEST_F(SimulationImage, NothingIsDrawnWithoutTheRoadToThePhoto)
{
    ds.ShowOutputSimulationGrid = true;
    ds.ShowInputSimulationGrid = true;
    ASSERT_FALSE(Empty(Warp()));
    struct TCase {
        const char* name;
        std::function<void()> change;
    } const cases[] = {
        {"no session", [this] { warp.PS = nullptr; }},
        {"no patient", [this] { ps.Patient = nullptr; }},
        {"no current simulation", [this] { patient->Simulations()->SetCurrent(nullptr); }},
        {"reference None", [this] { simulation->ChildNode("Reference1")->SetText("None"); }},
        {"reference not a number", [this] { simulation->ChildNode("Reference1")->SetText("one"); }},
        {"reference of no stage", [this] { simulation->ChildNode("Reference1")->SetText("2"); }},
        {"photo not loaded", [this] { Photo()->Clean(); }},
        {"a corner missing", [this] { stage->Lateral()->DeletePoint("photo.re3"); }},
        {"coinciding corners",
         [this] { stage->Lateral()->GetPoint("photo.re3")->SetXY(0, 5600); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open(Gradient());
        ds.ShowOutputSimulationGrid = true;
        ds.ShowInputSimulationGrid = true;
        c.change();
        EXPECT_TRUE(Empty(Warp()));
    }
}

// A stage digitized before the labiomental row was pinned, a walk stopped early, a
// simulation without a deep anchor: the photo is still drawn, the missing landmarks
// are named, and the rows without them lie between the nearest pinned rows of their
// column, alike in both grids.
TEST_F(SimulationImage, AMissingLandmarkLeavesItsRowToItsNeighbours)
{
    struct TCase {
        const char* name;
        std::function<void()> change;
        QStringList missing;
        int column, row, below, above;
    } const cases[] = {
        {"photo.sl missing in the stage", [this] { stage->Lateral()->DeletePoint("photo.sl"); }, {"photo.sl"},
         2, 7, 6, 8},
        {"photo.pgs missing in the simulation", [this] { simulation->Lateral()->DeletePoint("photo.pgs"); },
         {"photo.pgs"}, 2, 5, 4, 6},
        {"photo.sts missing in the stage", [this] { stage->Lateral()->DeletePoint("photo.sts"); },
         {"photo.sts"}, 2, 13, 12, 14},
        {"two rows in a run missing", [this] {
             stage->Lateral()->DeletePoint("photo.llt");
             stage->Lateral()->DeletePoint("photo.sl");
         },
         {"photo.llt", "photo.sl"}, 1, 8, 6, 9},
        {"the lowest anchor missing in the simulation", [this] { simulation->Lateral()->DeletePoint("mlp"); },
         {"mlp"}, 3, 1, 0, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open(Gradient());
        // The simulation moves the chin and the lower lip, so that the rows bend.
        for (const char* id : {"photo.pgs", "photo.sl", "photo.sms", "photo.li"})
            if (const IXMLPointPtr p = simulation->Lateral()->GetPoint(id))
                p->SetXY(p->GetX() - 150, p->GetY() + 40);
        c.change();
        const std::vector<TRgba> pixels = Warp();
        EXPECT_FALSE(Empty(pixels));
        EXPECT_EQ(warp.MissingLandmarks(), c.missing);
        for (const auto* grid : {&warp.InputWorldGrid(), &warp.OutputWorldGrid()}) {
            const auto& g = *grid;
            const float t = float(c.row - c.below) / float(c.above - c.below);
            for (size_t k = 0; k < 2; ++k)
                EXPECT_NEAR(g[c.column][c.row][k], g[c.column][c.below][k] + t * (g[c.column][c.above][k] -
                                                                                   g[c.column][c.below][k]),
                            1e-2)
                    << "coordinate " << k;
        }
        // The texture under every drawn point is a number of the picture.
        for (const auto& column : warp.InputTextureGrid())
            for (const auto& point : column)
                EXPECT_TRUE(std::isfinite(point[0]) && std::isfinite(point[1]));
    }
    // With every landmark there, nothing is named.
    Open(Gradient());
    Warp();
    EXPECT_TRUE(warp.MissingLandmarks().isEmpty());
}
