// The shipped tooth outlines: every style the recipes and drawings ask for exists with
// its reference point and the named points they read, each outline is one closed contour
// the screen fill can hold, and the lower incisor's labial walk runs along its front.
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <map>
#include <vector>

namespace {

struct Pt {
    QString id;
    int x, y;
};
struct Outline {
    std::vector<Pt> refs, points;
};

std::map<QString, Outline> Load()
{
    pugi::xml_document doc;
    const QString file = QStringLiteral(KALVO_SYSTEM_DIR "/Kalvo/PredefinedStructures.xml");
    EXPECT_TRUE(doc.load_file(QFile::encodeName(file).constData()));
    std::map<QString, Outline> all;
    for (auto s : doc.document_element().children("Structure")) {
        Outline o;
        bool inPoints = false;
        for (auto p : s.children()) {
            const Pt pt{QString::fromUtf8(p.attribute("Id").value()), p.child("X").text().as_int(),
                        p.child("Y").text().as_int()};
            const bool isRef = QString::fromUtf8(p.name()) == "ReferencePoint";
            EXPECT_FALSE(isRef && inPoints) << "reference point after the outline in " << s.attribute("Id").value();
            inPoints = inPoints || !isRef;
            (isRef ? o.refs : o.points).push_back(pt);
        }
        all[QString::fromUtf8(s.attribute("Id").value())] = o;
    }
    return all;
}

bool HasPoint(const Outline& o, const QString& id)
{
    for (const auto& p : o.points)
        if (p.id == id)
            return true;
    return false;
}

} // namespace

TEST(ShippedStructures, EveryStyleHasItsReferenceAndNamedPoints)
{
    const auto all = Load();
    const std::pair<QString, QStringList> styles[] = {
        {"LateralUpInc", {"iic"}},        {"LateralLoInc", {}},           {"LateralUpMol", {"csm", "osm"}},
        {"LateralLoMol", {"cim", "oim"}}, {"LateralUpBic", {"dsb"}},      {"LateralLoBic", {"dib"}},
        {"FrontalUpInc", {"isif"}},       {"FrontalUpIncLeft", {"isifl"}}, {"FrontalLoInc", {"iiif"}},
        {"FrontalLoIncLeft", {"iiifl"}},
    };
    for (const auto& [style, named] : styles) {
        auto it = all.find(style);
        ASSERT_NE(it, all.end()) << style.toStdString();
        const Outline& o = it->second;
        ASSERT_EQ(o.refs.size(), 1u) << style.toStdString();
        // The placement divides by the reference point's distance from the origin.
        EXPECT_GT(std::abs(o.refs[0].x) + std::abs(o.refs[0].y), 400) << style.toStdString();
        for (const QString& id : named)
            EXPECT_TRUE(HasPoint(o, id)) << style.toStdString() << " " << id.toStdString();
        // The outline starts at the origin of its frame, the first landmark it is placed on.
        EXPECT_EQ(o.points.front().x == 0 && o.points.front().y == 0, style != "LateralLoInc") << style.toStdString();
    }
}

TEST(ShippedStructures, TheStandardToothIsTheMeanTooth)
{
    // "Standard Tooth Length" puts the second landmark at 2.5 times the reference point
    // from the first: each tooth's mean length from that landmark to its apex in
    // Wheeler's tables (crown plus root; the molars from the mesial contact point to the
    // mesial apex), millimetres, with the ends of a range where the tables give one.
    const struct {
        const char* style;
        double low, high;
    } kTeeth[] = {
        {"LateralUpInc", 23.5, 23.5},   {"LateralLoInc", 21.5, 21.5},   {"LateralUpBic", 22.5, 22.5},
        {"LateralLoBic", 22.5, 22.5},   {"LateralUpMol", 18.0, 19.5},   {"LateralLoMol", 19.5, 21.5},
        {"FrontalUpInc", 23.5, 23.5},   {"FrontalUpIncLeft", 23.5, 23.5}, {"FrontalLoInc", 21.5, 21.5},
        {"FrontalLoIncLeft", 21.5, 21.5},
    };
    const auto all = Load();
    for (const auto& t : kTeeth) {
        const auto it = all.find(QString::fromLatin1(t.style));
        ASSERT_NE(it, all.end()) << t.style;
        ASSERT_FALSE(it->second.refs.empty()) << t.style;
        const Pt& r = it->second.refs.front();
        const double standard = 2.5 * std::hypot(r.x, r.y) / 100;
        EXPECT_GE(standard, 0.9 * t.low) << t.style;
        EXPECT_LE(standard, 1.1 * t.high) << t.style;
    }
}

TEST(ShippedStructures, OutlinesAreClosedContoursTheFillCanHold)
{
    for (const auto& [style, o] : Load()) {
        int closing = -1;
        for (size_t i = 1; i < o.points.size() && closing < 0; ++i)
            if (o.points[i].x == o.points[0].x && o.points[i].y == o.points[0].y)
                closing = int(i);
        ASSERT_GT(closing, 3) << style.toStdString();
        EXPECT_LE(closing + 1, 100) << style.toStdString();
        // Points after the closing one are named, never stray outline points.
        for (size_t i = closing + 1; i < o.points.size(); ++i)
            EXPECT_FALSE(o.points[i].id.startsWith('p')) << style.toStdString();
    }
}

TEST(ShippedStructures, LowerIncisorFrontWalkRunsAlongItsLabialFace)
{
    const Outline o = Load().at("LateralLoInc");
    ASSERT_GE(o.points.size(), 24u);
    // The walk over the outline points 23, 22, 21, 20, 19, 0, 1, 2, 3, 4, 5 finds where a
    // line meets the front of the tooth: its points lie on the labial side (+x in the
    // structure's mirrored frame), 23 to 19 running down from the middle of the crown
    // toward the root and 0 to 4 running up from there to the incisal point.
    const int down[] = {23, 22, 21, 20, 19};
    const int up[] = {0, 1, 2, 3, 4};
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_GT(o.points[down[k]].x, 0) << down[k];
        EXPECT_GE(o.points[up[k]].x, 0) << up[k];
        if (k > 0) {
            EXPECT_LT(o.points[down[k]].y, o.points[down[k - 1]].y) << down[k];
            EXPECT_GT(o.points[up[k]].y, o.points[up[k - 1]].y) << up[k];
        }
    }
    // 23 lies just below 0, so the chord from 19 to 0 spans only a sliver of the face.
    EXPECT_LT(o.points[23].y, o.points[0].y);
    EXPECT_LT(o.points[0].y - o.points[23].y, 150);
    EXPECT_EQ(o.points[4].y, 0);
}
