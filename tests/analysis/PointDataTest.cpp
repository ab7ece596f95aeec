#include "AnalysisRegistry.h"
#include "ArticulatorData.h"
#include "Date.h"
#include "KalvoErrors.h"
#include "LandmarkSetFixture.h"
#include "Patient.h"
#include "Picture.h"
#include "Variable.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// A landmark set of one view as the root of its own document.

} // namespace

// ---- lookup ------------------------------------------------------------------

TEST(PointData, LookupOrderPointsCalculatedPhoto)
{
    TSet s;
    s.In("n", 1, 2);
    s.Calc("sto", 3, 4);
    s.set->PhotoPoints()->AddPoint("n")->SetXY(5, 6);
    EXPECT_EQ(s.P("n")->GetX(), 1);
    EXPECT_EQ(s.P("sto")->GetX(), 3);
    EXPECT_EQ(s.P("photo.n")->GetX(), 5);
    EXPECT_FALSE(s.set->GetPoint("photo.sto"));
    EXPECT_FALSE(s.set->GetPoint("nothing"));
    // A derived photo landmark lives in the nested group of the derived landmarks.
    s.Calc("photo.sto", 7, 8);
    EXPECT_EQ(s.P("photo.sto")->GetX(), 7);
    EXPECT_EQ(s.set->CalculatedPoints()->Child(0)->GetAttribute("Id"), "photo");
}

TEST(PointData, ExistenceTests)
{
    TSet s;
    s.set->PhotoPoints()->Add3DPoint("n");
    auto pn = s.set->PhotoPoints()->GetPoint("n");
    pn->SetXY(1, 2);
    pn->SetZ(3);
    s.set->Points()->AddPoint("e"); // an element without coordinates
    s.In3("a3", 1, 2, 3);
    s.In("a2", 1, 2);

    struct Case {
        const char* id;
        bool exists, exists3D, has;
    };
    const Case cases[] = {
        {"photo.n", true, false, true}, // the photo group is not asked in 3-D
        {"e", false, false, true},
        {"a3", true, true, true},
        {"a2", true, false, true},
        {"missing", false, false, false},
        {"photo.missing", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(s.set->GetPointExists(c.id), c.exists);
        EXPECT_EQ(s.set->GetPointExists3D(c.id), c.exists3D);
        EXPECT_EQ(s.set->GetHasPoint(c.id), c.has);
    }
}

TEST(PointData, EmptyDigitizedElementHidesSetDerivedFromGetPointOnly)
{
    TSet s;
    s.set->Points()->AddPoint("n");
    s.Calc("n", 400, 500);
    EXPECT_FALSE(s.set->GetPoint("n")->GetExists());
    EXPECT_TRUE(s.set->GetPointExists("n"));
    // The operations read the landmark that the existence test found.
    s.set->AssignPoint("c", "n");
    EXPECT_EQ(s.Res("c")->GetX(), 400);
    EXPECT_EQ(s.Res("c")->GetY(), 500);
}

// The set resolves an id once; whatever changes beneath it afterwards, through a
// group, a nested group, a landmark or the set itself, the next lookup sees it.
TEST(PointData, ResolvedIdsFollowEveryChangeBeneathTheSet)
{
    struct Case {
        const char* what;
        const char* id;
        std::function<void(TSet&)> change;
        double x; // the X the set reads afterwards; NAN for not set
        bool has;
    };
    const auto points = [](TSet& s) { return s.set->Points(); };
    const Case cases[] = {
        {"added to the digitized group", "m", [&](TSet& s) { points(s)->AddPoint("m")->SetXY(9, 9); }, 9, true},
        {"an empty digitized element in front of a derived one", "sto",
         [&](TSet& s) { points(s)->AddPoint("sto"); }, 3, true},
        {"removed from its group", "n", [&](TSet& s) { points(s)->DeletePoint("n"); }, NAN, false},
        {"renamed", "n", [&](TSet& s) { points(s)->GetPoint("n")->SetAttribute("Id", "k"); }, NAN, false},
        {"renamed into the id", "m", [&](TSet& s) { points(s)->GetPoint("n")->SetAttribute("Id", "m"); }, 1, true},
        {"coordinates cleared beneath", "n", [&](TSet& s) { points(s)->GetPoint("n")->Clear(); }, NAN, true},
        {"coordinate text written beneath", "n",
         [&](TSet& s) {
             points(s)->GetPoint("n")->ChildNode("X")->SetText("44");
             points(s)->GetPoint("n")->Update();
         },
         44, true},
        {"added to a nested derived group", "photo.q",
         [&](TSet& s) { s.set->CalculatedPoints()->AddPoint("photo.q")->SetXY(6, 6); }, 6, true},
        {"removed from a nested derived group", "photo.sto",
         [&](TSet& s) { s.set->CalculatedPoints()->DeletePoint("photo.sto"); }, 5, true},
        {"nested group removed", "photo.sto",
         [&](TSet& s) { s.set->CalculatedPoints()->RemoveChild(s.set->CalculatedPoints()->Child(0)); }, 5, true},
        {"photo landmark added", "photo.p", [&](TSet& s) { s.set->AddPoint("photo.p")->SetXY(8, 8); }, 8, true},
        {"derived group replaced", "sto",
         [&](TSet& s) {
             s.set->RemoveChild(s.set->CalculatedPoints());
             s.set->AddChild("CalculatedPoints");
         },
         NAN, false},
        {"digitized group removed", "n", [&](TSet& s) { s.set->RemoveChild(points(s)); }, NAN, false},
        {"derived landmark the set writes itself", "m", [&](TSet& s) { s.set->AssignPoint("m", "n"); }, 1, true},
        {"derived photo landmark the set writes itself", "photo.q",
         [&](TSet& s) { s.set->AssignPoint("photo.q", "sto"); }, 3, true},
        {"derived landmark added after an outside change", "m",
         [&](TSet& s) {
             points(s)->DeletePoint("n");
             s.set->AssignPoint("m", "sto");
         },
         3, true},
    };
    // The recipes ask with the same id objects run after run, other callers with
    // new texts each time; and a set that resolved many ids has grown its table.
    for (const bool kept : {false, true})
        for (const int filler : {0, 200})
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.what << (kept ? ", kept ids" : ", new ids") << ", "
                                                << filler << " more ids");
                std::map<std::string, QString> keptIds;
                const auto id = [&](const char* text) {
                    return kept ? keptIds.try_emplace(text, QString::fromLatin1(text)).first->second
                                : QString::fromLatin1(text);
                };
                TSet s;
                s.In("n", 1, 2);
                s.Calc("sto", 3, 4);
                s.Calc("photo.sto", 7, 7);
                s.set->AddPoint("photo.sto")->SetXY(5, 5);
                // In the photo group, which no case but one addition touches.
                for (int i = 0; i < filler; ++i)
                    s.set->AddPoint(QStringLiteral("photo.f%1").arg(i))->SetXY(i, i);
                // Resolved (found or not) before the change.
                for (const char* text : {"n", "m", "k", "sto", "photo.q", "photo.sto", "photo.p"}) {
                    s.set->GetPointExists(id(text));
                    s.set->GetHasPoint(id(text));
                }
                for (int i = 0; i < filler; ++i)
                    s.set->GetPointExists(QStringLiteral("photo.f%1").arg(i));
                c.change(s);
                // The ids resolved before stay right beside the changed one.
                EXPECT_EQ(s.set->GetPointExists(id("k")), c.what == std::string("renamed"));
                EXPECT_TRUE(s.set->GetPointExists(id("photo.p")) == (c.what == std::string("photo landmark added")));
                const bool set = !std::isnan(c.x);
                EXPECT_EQ(s.set->GetPointExists(id(c.id)), set);
                EXPECT_EQ(s.set->GetHasPoint(id(c.id)), c.has);
                EXPECT_EQ(s.set->GetPoint(id(c.id)) != nullptr, c.has);
                s.set->AssignPoint("read", id(c.id));
                if (set) {
                    ASSERT_TRUE(s.Res("read"));
                    EXPECT_EQ(s.Res("read")->GetX(), c.x);
                } else {
                    EXPECT_FALSE(s.Res("read") && s.Res("read")->GetExists());
                }
                for (int i = 0; i < filler; i += 37)
                    EXPECT_EQ(s.set->GetLength(QStringLiteral("photo.f%1").arg(i), "photo.f0"), std::hypot(i, i));
            }
}

// Ids that share most of their text, as the groups' landmarks do, each find
// their own landmark, however many the set has resolved.
TEST(PointData, SimilarIdsResolveToTheirOwnLandmarks)
{
    TSet s;
    QStringList ids;
    for (int i = 0; i < 300; ++i)
        for (const char* form : {"UpperMain2.c%1", "UpperMain2.c%1l", "c%1", "c%1l", "photo.c%1"})
            ids << QString::fromLatin1(form).arg(i);
    for (int k = 0; k < ids.size(); ++k)
        s.Calc(ids[k], k, -k);
    // The kept ids, then texts made anew for every question, whose buffers the
    // allocator hands out again at the addresses of earlier ones.
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < ids.size(); ++k) {
            const QString asked = round < 2 ? ids[k] : QString(ids[k].data(), ids[k].size());
            s.set->AssignPoint("read", asked);
            ASSERT_EQ(s.Res("read")->GetX(), k) << ids[k].toStdString() << " round " << round;
        }
}

// Ids whose texts lie where the numbering's table by address puts them in one
// place, more of them than that place holds, asked in turn: each still names
// its own landmark, however often the others pushed it out.
TEST(PointData, IdsCrowdingOnePlaceOfTheNumberingStayApart)
{
    TSet s;
    constexpr int kIds = 7;
    // 64 KiB apart: the same place in the table by address.
    constexpr qsizetype kApart = 32768;
    QString buffer(kApart * kIds, QLatin1Char(' '));
    std::vector<QString> ids;
    for (int k = 0; k < kIds; ++k) {
        QChar* at = buffer.data() + k * kApart;
        at[0] = QLatin1Char('c');
        at[1] = QLatin1Char(char('0' + k));
        s.Calc(QStringLiteral("c%1").arg(k), 100 * k, -k);
    }
    // The table lives as long as its thread, so these raw texts are asked on a
    // thread that ends before the buffer goes.
    int wrong = 0;
    std::thread([&] {
        for (int k = 0; k < kIds; ++k)
            ids.push_back(QString::fromRawData(buffer.constData() + k * kApart, 2));
        for (int round = 0; round < 4; ++round)
            for (int k = 0; k < kIds; ++k) {
                const int i = round % 2 ? kIds - 1 - k : k;
                s.set->AssignPoint("read", ids[i]);
                wrong += s.Res("read")->GetX() != 100 * i;
                const int j = (i + 1) % kIds;
                wrong += s.set->GetLength(ids[i], ids[j]) != std::hypot(100 * (i - j), i - j);
            }
        ids.clear();
    }).join();
    EXPECT_EQ(wrong, 0);
}

// Every set of a thread shares one numbering of ids; what each set found under
// a number stays its own, whichever id object asks and whichever set asked first.
TEST(PointData, SetsAskingTheSameIdsKeepTheirOwnLandmarks)
{
    constexpr int kSets = 12;
    std::vector<std::unique_ptr<TSet>> sets;
    for (int k = 0; k < kSets; ++k) {
        sets.push_back(std::make_unique<TSet>(k % 2 ? "Frontal" : "Lateral"));
        // Every third set lacks "n"; the others hold it at their own place.
        if (k % 3)
            sets[k]->In("n", k, -k);
        sets[k]->Calc("sto", 10 + k, 0);
        sets[k]->set->AddPoint("photo.sto")->SetXY(20 + k, 0);
    }
    const auto expectAll = [&](const char* when) {
        for (int k = 0; k < kSets; ++k) {
            SCOPED_TRACE(testing::Message() << when << ", set " << k);
            const TXMLPointData& set = *sets[k]->set;
            // A new id object each time, and one kept for the whole test.
            static const QString kept = QStringLiteral("n");
            for (const QString& n : {kept, QString::fromLatin1("n"), QString(kept.data(), 1)}) {
                EXPECT_EQ(set.GetPointExists(n), k % 3 != 0);
                if (k % 3) {
                    EXPECT_EQ(set.GetPoint(n)->GetX(), k);
                }
            }
            EXPECT_EQ(set.GetCalculatedPoint(QString::fromLatin1("sto"))->GetX(), 10 + k);
            EXPECT_EQ(set.GetPoint(QStringLiteral("photo.sto"))->GetX(), 20 + k);
            EXPECT_FALSE(set.GetHasPoint(QStringLiteral("missing")));
        }
    };
    expectAll("first asks");
    expectAll("asked again");
    // A change in one set leaves the others as they were.
    sets[1]->set->DeletePoint("n");
    sets[2]->set->Points()->GetPoint("n")->SetAttribute("Id", "m");
    sets[3]->In("n", 3, -3);
    EXPECT_FALSE(sets[1]->set->GetPointExists("n"));
    EXPECT_FALSE(sets[2]->set->GetPointExists("n"));
    EXPECT_TRUE(sets[2]->set->GetPointExists("m"));
    EXPECT_EQ(sets[3]->set->GetPoint("n")->GetX(), 3);
    for (int k = 4; k < kSets; ++k)
        EXPECT_EQ(sets[k]->set->GetPointExists("n"), k % 3 != 0) << k;
}

// A set taken out of its document answers nothing, and the one put in its place
// answers with its own landmarks, though both were asked the same ids.
TEST(PointData, ASetReplacedInItsDocumentIsAskedAnew)
{
    RegisterAnalysisClasses();
    TXMLDocument doc;
    RegisterPatientRoot(doc);
    doc.LoadFromXML(QByteArray("<Patient><Stages><Stage><No>1</No>"
                               "<Lateral><Points><Point Id=\"n\"><X>10</X><Y>20</Y></Point></Points>"
                               "<CalculatedPoints/></Lateral>"
                               "</Stage></Stages></Patient>"));
    const auto stage = doc.Root<IXMLPatient>()->GetStage(1);
    const IXMLPointDataPtr old = stage->Lateral();
    ASSERT_TRUE(old);
    const QString n = QStringLiteral("n");
    old->AssignPoint("copy", n);
    EXPECT_EQ(old->GetCalculatedPoint("copy")->GetX(), 10);
    stage->RemoveChild(old);
    EXPECT_FALSE(old->GetPointExists(n));
    EXPECT_FALSE(old->GetPoint(n));
    EXPECT_FALSE(old->GetCalculatedPoint("copy"));

    stage->AddChild("Lateral");
    const IXMLPointDataPtr fresh = stage->Lateral();
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->GetPointExists(n));
    fresh->AddPoint(n)->SetXY(30, 40);
    fresh->AssignPoint("copy", n);
    EXPECT_EQ(fresh->GetCalculatedPoint("copy")->GetX(), 30);
    EXPECT_EQ(fresh->GetLength(n, "copy"), 0);
}

// Each thread numbers ids its own way (the batch runs patients in a thread of
// its own); a set asked from another thread than before answers the same.
TEST(PointData, ASetAskedFromAnotherThreadAnswersTheSame)
{
    TSet s;
    QStringList ids;
    for (int i = 0; i < 40; ++i) {
        ids << QStringLiteral("t%1").arg(i);
        if (i % 2)
            s.In(ids.back(), i, i);
    }
    const auto expectAll = [&](const QStringList& order) {
        int wrong = 0;
        for (const QString& id : order) {
            const int i = QStringView(id).mid(1).toInt();
            const auto p = s.set->GetPoint(id);
            wrong += (p != nullptr) != (i % 2 == 1) || (p && p->GetX() != i);
            wrong += s.set->GetPointExists(id) != (i % 2 == 1);
        }
        return wrong;
    };
    const auto inThread = [](const std::function<int()>& ask) {
        int wrong = -1;
        std::thread([&] { wrong = ask(); }).join();
        return wrong;
    };
    // Fresh threads number from nought, each in the order it meets the ids.
    const QStringList reversed(ids.rbegin(), ids.rend());
    EXPECT_EQ(inThread([&] { return expectAll(ids); }), 0);
    EXPECT_EQ(inThread([&] { return expectAll(QStringList{"other", "ids", "first"} + reversed); }), 0);
    EXPECT_EQ(expectAll(reversed), 0);
    s.set->DeletePoint("t1");
    EXPECT_EQ(inThread([&] { return int(s.set->GetPointExists("t1")) + !s.set->GetPointExists("t3"); }), 0);
}

// A thread that has numbered more ids than a set may keep still resolves every
// further one, and sees the changes beneath it.
TEST(PointData, IdsBeyondTheNumberedOnesStillResolve)
{
    TSet s;
    s.In("n", 1, 2);
    int wrong = -1;
    std::thread([&] {
        wrong = 0;
        for (int i = 0; i < (1 << 14) + 10; ++i)
            wrong += s.set->GetPointExists(QStringLiteral("absent%1").arg(i));
        const QString late = QStringLiteral("late");
        for (int round = 0; round < 2; ++round) {
            wrong += s.set->GetPointExists(late);
            wrong += !s.set->GetPointExists(QStringLiteral("n"));
        }
        s.In(late, 5, 6);
        s.set->DeletePoint("n");
        for (int round = 0; round < 2; ++round) {
            wrong += !s.set->GetPointExists(late) || s.set->GetPoint(late)->GetX() != 5;
            wrong += s.set->GetPointExists(QStringLiteral("n"));
        }
    }).join();
    EXPECT_EQ(wrong, 0);
}

// Ids that start at the same text buffer but end at different places are different ids.
TEST(PointData, IdsOnOneTextBufferAreTold)
{
    TSet s;
    s.In("n", 1, 2);
    s.In("nm", 3, 4);
    const QString text = QString::fromLatin1("nmx");
    for (int round = 0; round < 2; ++round)
        for (const qsizetype size : {1, 2, 3}) {
            const QString id = QString::fromRawData(text.constData(), size);
            EXPECT_EQ(s.set->GetPointExists(id), size < 3) << size;
            EXPECT_EQ(s.set->GetLength(id, "n"), size == 2 ? std::hypot(2, 2) : 0) << size;
        }
}

// Empty and null ids name no landmark.
TEST(PointData, EmptyIdsNameNoLandmark)
{
    TSet s;
    s.In("n", 1, 2);
    for (int round = 0; round < 2; ++round)
        for (const QString& id : {QString(), QString(""), QStringLiteral("photo.")}) {
            EXPECT_FALSE(s.set->GetPointExists(id));
            EXPECT_FALSE(s.set->GetHasPoint(id));
            EXPECT_FALSE(s.set->GetPoint(id));
        }
}

TEST(PointData, MissingGroupsCountAsEmpty)
{
    TSet s("Lateral", "");
    EXPECT_FALSE(s.set->GetPoint("n"));
    EXPECT_FALSE(s.set->GetPointExists("photo.n"));
    s.set->DeletePoint("n");
    s.set->ClearCalculationPoint("n");
    EXPECT_EQ(s.set->GetLength("a", "b"), 0);
    EXPECT_EQ(s.set->ChildCount(), 0);
}

TEST(PointData, AddAndDeleteDigitizedLandmarks)
{
    TSet s;
    s.set->AddPoint("photo.n");
    EXPECT_TRUE(s.set->PhotoPoints()->GetHasPoint("n"));
    EXPECT_FALSE(s.set->Points()->GetHasPoint("n"));
    s.set->AddPoint("n");
    EXPECT_TRUE(s.set->Points()->GetHasPoint("n"));

    TSet g;
    g.set->AddPoint("g.n");
    EXPECT_TRUE(g.set->Points()->GetHasPoint("n"));
    EXPECT_FALSE(g.set->Points()->GetHasPoint("g.n"));
    g.set->DeletePoint("g.n");
    EXPECT_FALSE(g.set->Points()->GetHasPoint("n"));
    g.set->DeletePoint("g.n"); // a missing landmark: nothing
}

TEST(PointData, AddPointCreatesMissingGroupsInDocumentOrder)
{
    TSet s("Lateral", "<Date/><Xray/><CalculatedPoints/><Variables/>");
    s.set->AddPoint("photo.n");
    s.set->AddPoint("n");
    QStringList names;
    for (const auto& c : s.set->ChildNodes())
        names << c->NodeName();
    EXPECT_EQ(names, QStringList({"Date", "Xray", "Points", "PhotoPoints", "CalculatedPoints", "Variables"}));
    EXPECT_TRUE(s.set->Points());
    EXPECT_TRUE(s.set->PhotoPoints());
}

TEST(PointData, DerivedLandmarkCreatesCalculatedPointsWhenMissing)
{
    TSet s("Lateral", "<Points/><Variables/>");
    s.In("a", 10, 20);
    s.set->AssignPoint("b", "a");
    ASSERT_TRUE(s.set->CalculatedPoints());
    EXPECT_EQ(s.set->IndexOf(s.set->CalculatedPoints()), 1);
    EXPECT_EQ(s.Res("b")->GetY(), 20);
}

TEST(PointData, CalculatedPointSafeAndClear)
{
    TSet s;
    auto p = s.set->GetCalculatedPointSafe("x");
    EXPECT_EQ(p.get(), s.set->GetCalculatedPointSafe("x").get());
    p->SetXY(1, 2);
    p->SetZ(3);
    s.set->ClearCalculationPoint("x");
    EXPECT_EQ(p.get(), s.Res("x").get());
    EXPECT_FALSE(p->GetExists());
    EXPECT_EQ(p->ChildText("Z"), "");
    // A derived photo landmark creates its group as the first child.
    s.Calc("a", 0, 0);
    s.set->GetCalculatedPointSafe("photo.sto");
    EXPECT_EQ(s.set->CalculatedPoints()->Child(0)->GetAttribute("Id"), "photo");
}

// A derived landmark made while the set's ids are resolved is found as made,
// plain, nested or photo, and the ids resolved before stay right beside it.
TEST(PointData, NewDerivedLandmarksAreFoundAsMade)
{
    TSet s;
    s.In("n", 1, 2);
    s.Calc("a", 3, 4);
    const char* made[] = {"x", "g.y", "photo.z", "n", "g.w"};
    for (const char* id : made)
        EXPECT_FALSE(s.Res(id));
    EXPECT_EQ(s.P("a")->GetX(), 3);
    int k = 0;
    for (const char* id : made) {
        SCOPED_TRACE(id);
        const IXMLPointPtr p = s.set->GetCalculatedPointSafe(id);
        ASSERT_TRUE(p);
        EXPECT_EQ(s.Res(id).get(), p.get());
        EXPECT_EQ(s.set->GetCalculatedPointSafe(id).get(), p.get());
        p->SetXY(10 + k, 20 + k);
        EXPECT_EQ(s.Res(id)->GetX(), 10 + k);
        EXPECT_EQ(s.P("n")->GetX(), 1);
        EXPECT_EQ(s.P("a")->GetY(), 4);
        ++k;
    }
    EXPECT_EQ(s.P("g.w")->GetY(), 24);
    EXPECT_EQ(s.set->CalculatedPoints()->GetPoint("g.y")->GetX(), 11);
    EXPECT_EQ(s.set->CalculatedPoints()->GetHashKeys(), (QStringList{"a", "x", "n"}));
}

// A derived landmark that a step makes is written as GetCalculatedPointSafe and
// the setters would write it, plain, nested, photo, twice dotted, with Z, with
// a value that has no whole-number text; and the steps after it find it.
TEST(PointData, NewDerivedLandmarksAreMadeAsTheSettersMakeThem)
{
    // The step: the landmark Prop of the way from n (1, 1) to s, or s itself with its Z.
    struct Case {
        const char* id;
        double sx, sy, prop;
        bool z;
    };
    const Case cases[] = {{"r", 2470, -13, 0.5, false}, {"g.r", 10, 20, 1, false}, {"photo.r", 4936, 2, 0.5, false},
                          {"g.h.r", 30, 40, 1, false},  {"r", 3, 5, 1e300, false}, {"r", 11, 12, 1, true},
                          {"g.r", -3, 4, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.prop << (c.z ? " with Z" : ""));
        const QString id = QString::fromLatin1(c.id);
        TSet made, set;
        for (TSet* t : {&made, &set}) {
            t->In("n", 1, 1);
            t->Calc("a", 2, 2);
            t->In3("s", c.sx, c.sy, 77);
        }
        // Asked before it is there, so the set has the id resolved as missing.
        EXPECT_FALSE(made.set->GetPointExists(id));
        if (c.z)
            made.set->Assign3DPoint(id, "s");
        else
            made.set->CalculatePropMean(id, "n", "s", c.prop);
        const double x = c.z ? c.sx : 1 + c.prop * (c.sx - 1), y = c.z ? c.sy : 1 + c.prop * (c.sy - 1);
        const IXMLPointPtr p = set.set->GetCalculatedPointSafe(id);
        p->SetXY(x, y);
        if (c.z)
            p->SetZ(77);
        EXPECT_EQ(made.doc.SaveToXML().toStdString(), set.doc.SaveToXML().toStdString());
        const IXMLPointPtr r = made.set->GetCalculatedPoint(id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->GetId(), id.mid(id.lastIndexOf('.') + 1));
        EXPECT_EQ(made.set->GetPointExists(id), std::abs(x) < 1e9);
        made.set->AssignPoint("b", id);
        set.set->AssignPoint("b", id);
        EXPECT_EQ(made.doc.SaveToXML().toStdString(), set.doc.SaveToXML().toStdString());
        if (std::abs(x) < 1e9) {
            // The unrounded values, as the setters leave them.
            EXPECT_EQ(made.set->GetLength(id, "n"), std::hypot(x - 1, y - 1));
            EXPECT_EQ(made.set->GetPoint(id).get(), r.get());
        }
    }
}

// A stretch of writes whose new derived landmarks the set keeps and makes
// several at a time reads, writes and saves as the same writes one by one: the
// steps read and move what they just wrote, write it again, ask for it in ways
// that make it first, mix in landmarks the run leaves to the usual way, and
// the group may even leave the set before the end.
TEST(PointData, NewDerivedLandmarksKeptByARunEndAsMadeOneByOne)
{
    using TScript = std::function<void(TXMLPointData&, std::vector<double>&)>;
    const auto len = [](TXMLPointData& s, const char* a, const char* b) { return s.GetLength(a, b); };
    struct Case {
        const char* name;
        TScript script;
    };
    const Case cases[] = {
        {"new plain, nested and photo landmarks read back at once",
         [&](TXMLPointData& s, std::vector<double>& out) {
             s.CalculateMean("m", "n", "s");
             s.CalculatePropMean("g.m", "m", "s", 0.25);
             s.CalculateMean("photo.m", "g.m", "n");
             s.Assign3DPoint("z", "s");
             s.AssignFArtPoint("f", "z");
             double x = 0, y = 0, z = 0;
             out.push_back(s.GetPointCoordinates("z", x, y, z));
             out.insert(out.end(), {x, y, z, len(s, "m", "n"), len(s, "g.m", "photo.m"), len(s, "f", "m")});
             out.push_back(s.GetPointExists("g.m"));
             out.push_back(s.GetPointExists3D("z"));
         }},
        {"a photo landmark of the same id comes after",
         [&](TXMLPointData& s, std::vector<double>& out) {
             s.CalculateMean("photo.pm", "n", "s");
             out.push_back(len(s, "photo.pm", "n"));
             s.Grow({"photo.pm"}, "s", 150);
             s.AssignPoint("pcopy", "photo.pm");
             out.push_back(len(s, "pcopy", "n"));
             s.ClearCalculationPoint("photo.pm");
             out.push_back(len(s, "photo.pm", "n"));
             out.push_back(double(s.GetPointExists("photo.pm")));
         }},
        {"written again and moved while kept",
         [&](TXMLPointData& s, std::vector<double>& out) {
             s.AssignPoint("a", "n");
             s.SetCalculatedXY("a", 1234.6, -17.5);
             s.AssignPoint("b", "a");
             s.Grow({"a", "b"}, "s", 333);
             s.Shift({"b"}, 2.5);
             s.Translate({"a"}, 0.5, -0.5);
             s.Rotate({"a"}, "n", 30);
             s.SetCalculatedXYZ("b", 10, 20, 30);
             s.SetCalculatedXY("b", 11, 21);
             out.insert(out.end(), {len(s, "a", "b"), s.GetPoint("b")->GetZ(), s.GetPoint("a")->GetX()});
         }},
        {"asked for as a handle, emptied and made empty",
         [&](TXMLPointData& s, std::vector<double>& out) {
             s.AssignPoint("h", "n");
             s.GetPoint("h")->SetXY(5, 6);
             s.AssignPoint("c", "s");
             s.ClearCalculationPoint("c");
             s.AssignPoint("d", "s");
             s.SetCalculatedXY("d", std::nan(""), 1);
             s.AssignPoint("e", "s");
             s.Grow({"e"}, "n", std::nan(""));
             s.AssignPoint("k", "s");
             s.GetCalculatedPointSafe("k")->SetZ(9);
             s.AssignPoint("after", "h");
             out.insert(out.end(), {len(s, "h", "after"), double(s.GetPointExists("c")), double(s.GetPointExists("d")),
                                    double(s.GetPointExists("e")), s.GetPoint("k")->GetZ()});
         }},
        {"values and ids the run leaves to the usual way",
         [&](TXMLPointData& s, std::vector<double>& out) {
             s.AssignPoint("p", "n");
             s.SetCalculatedXY("huge", 1e300, 5);
             s.AssignPoint("g.h.r", "s");
             s.AssignPoint("q", "p");
             s.SetCalculatedXY("q", 2e19, 1);
             s.AssignPoint("t", "p");
             out.insert(out.end(), {double(s.GetPointExists("huge")), double(s.GetPointExists("q")), len(s, "t", "g.h.r")});
         }},
        {"a digitized landmark of the same id comes first",
         [&](TXMLPointData& s, std::vector<double>& out) {
             s.AssignPoint("dig", "s");
             s.AssignPoint("copy", "dig");
             s.Grow({"dig"}, "n", 100);
             s.AssignPoint("unset", "s");
             s.AssignPoint("copy2", "unset");
             out.insert(out.end(), {len(s, "copy", "n"), len(s, "dig", "n"), len(s, "copy2", "n")});
         }},
        {"landmarks and a group added otherwise in between",
         [&](TXMLPointData& s, std::vector<double>& out) {
             s.AssignPoint("u", "n");
             s.AddPoint("new")->SetXY(7, 8);
             s.AssignPoint("v", "new");
             s.CalculatedPoints()->AddPoint("w")->SetXY(1, 2);
             s.AssignPoint("x1", "s");
             s.AssignPoint("late.y", "x1");
             s.AssignPoint("x2", "late.y");
             out.insert(out.end(), {len(s, "v", "u"), len(s, "x2", "w")});
         }},
        {"emptied but for Z, then read, tested, moved and written",
         [&](TXMLPointData& s, std::vector<double>& out) {
             s.SetCalculatedZOnly("ez", 250);
             s.AssignPoint("copy", "ez");
             out.push_back(double(s.GetPointExists("ez")));
             out.push_back(double(s.GetPointExists3D("ez")));
             s.Grow({"ez"}, "n", 100);
             s.SetCalculatedXY("ez", 40, 50);
             s.Assign3DPoint("e3", "ez");
             out.push_back(double(s.GetPointExists3D("e3")));
             out.push_back(len(s, "e3", "n"));
             s.SetCalculatedZOnly("dig", 5);
             s.Assign3DPoint("d3", "dig");
             out.push_back(double(s.GetPointExists("dig")));
             out.push_back(s.GetPoint("e3")->GetZ());
             s.SetCalculatedZOnly("ez", 7);
             s.SetCalculatedZOnly("g.ez", 1e300);
             out.push_back(double(s.GetPointExists("ez")));
         }},
        {"nested two deep and tested in 3D while kept",
         [&](TXMLPointData& s, std::vector<double>& out) {
             s.AssignPoint("g.h.r", "s");
             s.Assign3DPoint("g.h.z", "s");
             s.Assign3DPoint("flat3", "n");
             s.AssignPoint("after", "g.h.r");
             out.insert(out.end(), {len(s, "after", "n"), double(s.GetPointExists3D("g.h.z")),
                                    double(s.GetPointExists3D("flat3")), double(s.GetPointExists3D("s"))});
         }},
        {"the group leaves the set",
         [&](TXMLPointData& s, std::vector<double>& out) {
             s.AssignPoint("gone", "n");
             s.RemoveChild(s.CalculatedPoints());
             s.AssignPoint("back", "s");
             out.push_back(double(s.GetPointExists("gone")));
             out.push_back(len(s, "back", "n"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSet run, one;
        std::vector<double> read[2];
        for (TSet* t : {&run, &one}) {
            t->In("n", 100, 200);
            t->In3("s", 2470, -13, 77);
            t->In("dig", 0, 0);
            t->set->Points()->AddPoint("unset");
            t->set->AddPoint("photo.pm")->SetXY(9, 9);
            t->Calc("g.old", 3, 4);
        }
        {
            const std::shared_ptr<void> kept = run.set->KeepNewCalculatedPoints();
            ASSERT_TRUE(kept);
            EXPECT_FALSE(run.set->KeepNewCalculatedPoints());
            c.script(*run.set, read[0]);
        }
        c.script(*one.set, read[1]);
        EXPECT_EQ(read[0], read[1]);
        EXPECT_EQ(run.doc.SaveToXML().toStdString(), one.doc.SaveToXML().toStdString());
        // What the run made is found as the one by one made is.
        EXPECT_EQ(run.set->CalculatedPoints() ? run.set->CalculatedPoints()->GetHashKeys() : QStringList(),
                  one.set->CalculatedPoints() ? one.set->CalculatedPoints()->GetHashKeys() : QStringList());
    }
}

// Writing a derived landmark by its values leaves the document as a handle and
// its setters leave it: new or there already, plain or nested, with or without
// Z, and a value that is not a number creates the landmark emptied.
TEST(PointData, DerivedLandmarksWrittenByValueAreWrittenAsTheSettersWriteThem)
{
    const double nan = std::nan("");
    struct Case {
        const char* id;
        double x, y;
        const double* z;
        bool there; // the landmark is made before
    };
    const double z5 = 5, zNan = nan;
    const Case cases[] = {{"r", 10, 20, nullptr, false}, {"r", 10, 20, &z5, false}, {"g.r", -3, 4, &z5, false},
                          {"photo.r", 7, 8, nullptr, false}, {"r", 10, 20, nullptr, true}, {"r", 11, 21, &z5, true},
                          {"r", nan, 1, nullptr, false},    {"r", 1, 2, &zNan, true},   {"g.r", nan, 1, &z5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.x << (c.z ? " with Z" : "") << (c.there ? " there" : ""));
        TSet byValue, bySetters;
        for (TSet* t : {&byValue, &bySetters}) {
            t->In("n", 1, 1);
            t->Calc("a", 2, 2);
            if (c.there)
                t->Calc(c.id, 100, 200);
        }
        // Asked before, so that the set has the id resolved.
        EXPECT_EQ(byValue.set->GetPointExists(c.id), c.there);
        if (c.z)
            byValue.set->SetCalculatedXYZ(c.id, c.x, c.y, *c.z);
        else
            byValue.set->SetCalculatedXY(c.id, c.x, c.y);
        const IXMLPointPtr p = bySetters.set->GetCalculatedPointSafe(c.id);
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || (c.z && !std::isfinite(*c.z))) {
            p->Clear();
        } else {
            p->SetXY(c.x, c.y);
            if (c.z)
                p->SetZ(*c.z);
        }
        EXPECT_EQ(byValue.doc.SaveToXML().toStdString(), bySetters.doc.SaveToXML().toStdString());
        const bool set = std::isfinite(c.x) && std::isfinite(c.y) && (!c.z || std::isfinite(*c.z));
        EXPECT_EQ(byValue.set->GetPointExists(c.id), set);
        double x = 0, y = 0, z = -1;
        EXPECT_EQ(byValue.set->GetPointCoordinates(c.id, x, y, z), set);
        if (set) {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
            EXPECT_EQ(z, c.z ? *c.z : 0);
        }
    }
}

// The coordinates read are those of the element the existence test counts.
TEST(PointData, CoordinatesAreReadFromTheLandmarkThatIsSet)
{
    TSet s;
    s.set->Points()->AddPoint("e"); // an element without coordinates
    s.Calc("e", 3, 4);
    s.In3("d", 1, 2, 9);
    s.set->PhotoPoints()->AddPoint("p")->SetXY(5, 6);
    struct Case {
        const char* id;
        bool set;
        double x, y, z;
    };
    const Case cases[] = {{"e", true, 3, 4, 0}, {"d", true, 1, 2, 9}, {"photo.p", true, 5, 6, 0},
                          {"missing", false, -1, -1, -1}, {"p", false, -1, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        double x = -1, y = -1, z = -1;
        EXPECT_EQ(s.set->GetPointCoordinates(c.id, x, y, z), c.set);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(z, c.z);
    }
}

// New landmarks go into the group as it stands now: one removed through the
// layer or moved away beneath it is not written into again, a missing one is made.
TEST(PointData, NewLandmarksFollowTheirGroupWhenItGoesOrMoves)
{
    TSet s("Lateral", "<Points/><CalculatedPoints/><Variables/>");
    s.Calc("a", 1, 2);
    s.In("m", 3, 4);
    const IXMLPointsPtr first = s.set->CalculatedPoints();
    s.set->RemoveChild(first);
    s.Calc("b", 5, 6);
    EXPECT_FALSE(first->IsBound());
    ASSERT_TRUE(s.set->CalculatedPoints());
    EXPECT_EQ(s.set->CalculatedPoints()->GetHashKeys(), QStringList{"b"});
    // Moved under another element with pugixml alone: the set no longer holds it.
    const IXMLPointsPtr second = s.set->CalculatedPoints();
    s.set->Node().child("Variables").append_move(second->Node());
    s.Calc("c", 7, 8);
    s.In("photo.n", 9, 10);
    const IXMLPointsPtr digitized = s.set->Points();
    s.set->Node().child("Variables").append_move(digitized->Node());
    s.In("k", 11, 12);
    EXPECT_EQ(s.set->CalculatedPoints()->GetHashKeys(), QStringList{"c"});
    EXPECT_EQ(second->GetHashKeys(), QStringList{"b"});
    EXPECT_EQ(digitized->GetHashKeys(), QStringList{"m"});
    EXPECT_EQ(s.set->Points()->GetHashKeys(), QStringList{"k"});
    EXPECT_EQ(s.set->PhotoPoints()->GetHashKeys(), QStringList{"n"});
    EXPECT_EQ(QString::fromUtf8(s.doc.SaveToXML()).remove(QRegularExpression("\\s")).toStdString(),
              "<Lateral><Points><PointId=\"k\"><X>11</X><Y>12</Y></Point></Points>"
              "<PhotoPoints><PointId=\"n\"><X>9</X><Y>10</Y></Point></PhotoPoints>"
              "<CalculatedPoints><PointId=\"c\"><X>7</X><Y>8</Y></Point></CalculatedPoints>"
              "<Variables><CalculatedPoints><PointId=\"b\"><X>5</X><Y>6</Y></Point></CalculatedPoints>"
              "<Points><PointId=\"m\"><X>3</X><Y>4</Y></Point></Points></Variables></Lateral>");
}

TEST(PointData, IsMirrored)
{
    struct Case {
        const char* view;
        const char* x; // "X" of re1; null for a landmark without coordinates
        bool mirrored;
    };
    const Case cases[] = {
        {"Lateral", "1", true},     {"Lateral", "0", false},  {"Lateral", "-5", false},
        {"Lateral", nullptr, false}, {"Frontal", "1", false}, {"UpperArch", "100", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.view, c.x ? c.x : "-").toStdString());
        TSet s(c.view);
        auto re1 = s.set->AddPoint("re1");
        if (c.x) {
            re1->SetX(QString(c.x).toDouble());
            re1->SetY(7);
        }
        EXPECT_EQ(s.set->IsMirrored(), c.mirrored);
    }
}

TEST(PointData, UpdateOfUnknownViewOnlyRebuildsTheIndex)
{
    TSet s("FutureView");
    s.Calc("a", 1, 2);
    const QByteArray before = s.doc.SaveToXML();
    s.set->Update(nullptr, "");
    EXPECT_EQ(s.doc.SaveToXML(), before);
    EXPECT_TRUE(s.set->GetPointExists("a"));
}

TEST(PointData, DerivedTextIsRoundedHalfToEvenWhileTheRunReadsUnrounded)
{
    TSet s;
    s.In("a", 0, 0);
    s.In("b", 2469, 4935);
    s.set->CalculateMean("m", "a", "b");
    EXPECT_DOUBLE_EQ(s.Res("m")->GetX(), 1234.5);
    EXPECT_DOUBLE_EQ(s.Res("m")->GetY(), 2467.5);
    EXPECT_EQ(s.Res("m")->ChildText("X"), "1234");
    EXPECT_EQ(s.Res("m")->ChildText("Y"), "2468");
    // A chained step reads the unrounded value.
    s.set->CalculateMean("m2", "a", "m");
    EXPECT_DOUBLE_EQ(s.Res("m2")->GetX(), 617.25);
}

TEST(PointData, Pictures)
{
    TSet s("Lateral", "<Xray/><Model/><Points/>");
    EXPECT_EQ(s.set->GetPicture("Xray").get(), s.set->Xray().get());
    EXPECT_TRUE(s.set->Xray()->IsXray());
    EXPECT_TRUE(s.set->GetPicture("Model")->IsModel());
    EXPECT_FALSE(s.set->Photo());
    EXPECT_FALSE(s.set->GetPicture("Photo"));
    EXPECT_THROW(s.set->GetPicture("Points"), EXMLError);
}

TEST(PointData, DateAndVariables)
{
    TSet s("Frontal", "<Date>2024-02-29</Date><Points/><Variables/>");
    ASSERT_TRUE(s.set->Date());
    EXPECT_TRUE(s.set->Date()->GetValid());
    ASSERT_TRUE(s.set->GetVariables());
    s.set->GetVariables()->AddVariable("SNA");
    EXPECT_TRUE(s.set->GetVariables()->GetVariable("SNA"));
    TSet bare("Frontal", "<Points/>");
    EXPECT_FALSE(bare.set->Date());
    EXPECT_FALSE(bare.set->GetVariables());
}

// What the set keeps at hand (its groups and variable list) follows the set's children.
TEST(PointData, KeptChildrenFollowChangesOfTheSet)
{
    TSet s("Frontal", "<Points/><CalculatedPoints/><Variables/>");
    s.In("n", 1, 2);
    s.Calc("sto", 3, 4);
    const IXMLVariablesPtr first = s.set->GetVariables();
    ASSERT_TRUE(first);
    s.set->RemoveChild(first);
    EXPECT_FALSE(s.set->GetVariables());
    s.set->AddChild("Variables");
    ASSERT_TRUE(s.set->GetVariables());
    EXPECT_NE(s.set->GetVariables().get(), first.get());

    // Derived landmarks read and written after their group was replaced reach the new group.
    s.set->AssignPoint("copy", "sto");
    EXPECT_EQ(s.Res("copy")->GetX(), 3);
    s.set->RemoveChild(s.set->CalculatedPoints());
    EXPECT_FALSE(s.set->GetPointExists("sto"));
    s.set->AssignPoint("copy", "n");
    ASSERT_TRUE(s.Res("copy"));
    EXPECT_EQ(s.Res("copy")->GetX(), 1);
    EXPECT_EQ(s.set->CalculatedPoints()->ChildCount(), 1);
    EXPECT_DOUBLE_EQ(s.set->GetLength("n", "copy"), 0);
}

TEST(PointData, CleanForgetsThePicturesAndKeepsTheLandmarks)
{
    const QString picture = "<Filename>a.jpg</Filename><Enlargement>8</Enlargement>"
                            "<ResolutionX>300</ResolutionX><ResolutionY>300</ResolutionY>";
    TSet s("Lateral", QString("<Xray>%1</Xray><Photo>%1</Photo><Points/><CalculatedPoints/>").arg(picture));
    s.In("n", 1, 2);
    s.set->Clean();
    for (const auto& pic : {s.set->Xray(), s.set->Photo()}) {
        EXPECT_EQ(pic->GetFilename(), "");
        EXPECT_EQ(pic->ChildText("ResolutionX"), "72");
    }
    EXPECT_TRUE(s.set->GetPointExists("n"));
}

TEST(PointData, RegistryBindsTheViews)
{
    RegisterAnalysisClasses();
    for (const char* view : {"Lateral", "Frontal", "UpperArch", "LowerArch", "Articulator"}) {
        SCOPED_TRACE(view);
        auto factory = TXMLClassRegistry::Find(view);
        ASSERT_TRUE(factory);
        auto node = factory();
        EXPECT_TRUE(std::dynamic_pointer_cast<IXMLPointData>(node));
        EXPECT_EQ(std::dynamic_pointer_cast<IXMLArticulatorData>(node) != nullptr,
                  QString(view) == "Articulator");
    }
}

TEST(PointData, PatientDocumentBindsItsLandmarkSets)
{
    RegisterAnalysisClasses();
    TXMLDocument doc;
    RegisterPatientRoot(doc);
    doc.LoadFromXML(QByteArray("<Patient><Stages><Stage><No>1</No>"
                               "<Lateral><Points><Point Id=\"n\"><X>10</X><Y>20</Y></Point></Points></Lateral>"
                               "<Articulator><PinHeight>2.5</PinHeight></Articulator>"
                               "</Stage></Stages></Patient>"));
    const auto stage = doc.Root<IXMLPatient>()->GetStage(1);
    ASSERT_TRUE(stage);
    const auto lateral = stage->Lateral();
    ASSERT_TRUE(lateral);
    EXPECT_EQ(lateral->GetPoint("n")->GetY(), 20);
    EXPECT_EQ(lateral->ParentNode()->NodeName(), "Stage");
    ASSERT_TRUE(stage->Articulator());
    EXPECT_EQ(stage->Articulator()->GetPinHeight(), 2.5);
}
