#include "PredefinedStructures.h"

#include <gtest/gtest.h>

namespace {

const char* kStructures =
    "<PredefinedStructures>"
    "<Structure Id=\"Tooth\"><Point Id=\"old\"><X>1</X><Y>1</Y></Point></Structure>"
    "<Structure Id=\"Tooth\">"
    "<ReferencePoint Id=\"r1\"><X>0</X><Y>0</Y></ReferencePoint>"
    "<!-- the second reference point -->"
    "<ReferencePoint Id=\"r2\"><X>0</X><Y>1000</Y></ReferencePoint>"
    "<Point Id=\"p0\"><X>-300</X><Y>0</Y></Point>"
    "<Point Id=\"p1\"><X>-250</X><Y>400</Y><Z>5</Z></Point>"
    "<Point Id=\"p2\"><X>0</X><Y>900</Y></Point>"
    "<Point Id=\"p1\"><X>250</X><Y>400</Y></Point>"
    "<Point><X>300</X><Y>0</Y></Point>"
    "</Structure>"
    "<Structure Id=\"OnlyRefs\"><ReferencePoint/><ReferencePoint/><ReferencePoint/></Structure>"
    "<Structure Id=\"Empty\"/>"
    "<Structure><Point/></Structure>"
    "</PredefinedStructures>";

struct Structures {
    TXMLDocument doc;
    IXMLPredefinedStructuresPtr root;
    Structures()
    {
        TXMLPredefinedStructures::RegisterRoot(doc);
        doc.LoadFromXML(QByteArray(kStructures));
        root = doc.Root<IXMLPredefinedStructures>();
    }
};

} // namespace

TEST(PredefinedStructures, LaterStructureOfAnIdWins)
{
    Structures s;
    auto tooth = s.root->GetStructure("Tooth");
    ASSERT_TRUE(tooth);
    EXPECT_EQ(tooth.get(), s.root->Child(1).get());
    EXPECT_EQ(s.root->GetStructure("Missing"), nullptr);
    EXPECT_EQ(s.root->GetStructure(""), nullptr);  // a structure without Id never matches
}

TEST(PredefinedStructures, ReferencePointsLeadTheOutline)
{
    Structures s;
    auto tooth = s.root->GetStructure("Tooth");
    EXPECT_EQ(tooth->GetReferencePointCount(), 2);
    EXPECT_EQ(tooth->GetPointCount(), 5);
    EXPECT_EQ(tooth->GetReferencePoint(0)->GetId(), "r1");
    EXPECT_DOUBLE_EQ(tooth->GetReferencePoint(1)->GetY(), 1000);
    EXPECT_EQ(tooth->GetPoint(0)->GetId(), "p0");
    EXPECT_DOUBLE_EQ(tooth->GetPoint(4)->GetX(), 300);
    EXPECT_EQ(tooth->GetPoint(5), nullptr);
    EXPECT_EQ(tooth->GetPoint(-1), nullptr);
    // The first outline point of an Id; reference points are not searched.
    EXPECT_DOUBLE_EQ(tooth->GetPointWithId("p1")->GetX(), -250);
    EXPECT_DOUBLE_EQ(tooth->GetPointWithId("p1")->GetZ(), 5);
    EXPECT_EQ(tooth->GetPointWithId("r1"), nullptr);
    EXPECT_EQ(tooth->GetPointWithId("nope"), nullptr);
}

TEST(PredefinedStructures, CountsOfDegenerateStructures)
{
    Structures s;
    auto refs = s.root->GetStructure("OnlyRefs");
    EXPECT_EQ(refs->GetReferencePointCount(), 3);
    EXPECT_EQ(refs->GetPointCount(), 0);
    EXPECT_EQ(refs->GetPoint(0), nullptr);
    auto empty = s.root->GetStructure("Empty");
    EXPECT_EQ(empty->GetReferencePointCount(), 0);
    EXPECT_EQ(empty->GetPointCount(), 0);
    EXPECT_EQ(s.root->GetStructure("Tooth")->GetReferencePoint(0)->GetExists(), true);
}

namespace {

// What the recipes can ask of the structures, as one text: the structure of each
// Id with its counts, its children in order and the outline points found by Id.
std::string Describe(const IXMLPredefinedStructuresPtr& root)
{
    QString out;
    for (const QString sid : {"Tooth", "OnlyRefs", "Empty", "New", "Missing"}) {
        const auto st = root->GetStructure(sid);
        out += sid + ": ";
        if (!st) {
            out += "none\n";
            continue;
        }
        out += QString("at %1 refs %2 points %3 |").arg(root->IndexOf(st)).arg(st->GetReferencePointCount())
                   .arg(st->GetPointCount());
        const auto text = [](const IXMLPointPtr& p) {
            return p ? QString(" %1(%2,%3)").arg(p->GetId()).arg(p->GetX()).arg(p->GetY()) : QString(" -");
        };
        for (int i = 0; i <= st->GetReferencePointCount(); ++i)
            out += text(st->GetReferencePoint(i));
        out += " |";
        for (int i = 0; i <= st->GetPointCount(); ++i)
            out += text(st->GetPoint(i));
        out += " |";
        for (const QString pid : {"p0", "p1", "p2", "r1", "q", "nope"})
            out += text(st->GetPointWithId(pid));
        out += "\n";
    }
    return out.toStdString();
}

IXMLNodePtr ToothChild(const IXMLPredefinedStructuresPtr& root, int index)
{
    return root->GetStructure("Tooth")->Child(index);
}

} // namespace

// The lookups are kept between calls; every edit through the layer beneath
// them must give the answers a freshly loaded copy of the edited file gives.
TEST(PredefinedStructures, KeptLookupsFollowEdits)
{
    using TEdit = void (*)(const IXMLPredefinedStructuresPtr&);
    const std::pair<const char*, TEdit> edits[] = {
        {"outline point renamed", [](const auto& r) { ToothChild(r, 3)->SetAttribute("Id", "q"); }},
        {"first of two equal Ids renamed", [](const auto& r) { ToothChild(r, 3)->SetAttribute("Id", "p9"); }},
        {"Id attribute removed", [](const auto& r) { ToothChild(r, 2)->RemoveAttribute("Id"); }},
        {"outline point removed", [](const auto& r) { r->GetStructure("Tooth")->RemoveChildAt(2); }},
        {"reference point removed", [](const auto& r) { r->GetStructure("Tooth")->RemoveChildAt(0); }},
        {"reference point inserted first",
         [](const auto& r) { r->GetStructure("Tooth")->InsertChild("ReferencePoint", 0)->SetAttribute("Id", "p0"); }},
        {"point inserted before the outline",
         [](const auto& r) {
             const auto p = r->GetStructure("Tooth")->InsertChild("Point", 2);
             p->SetAttribute("Id", "p1");
             p->SetChildText("X", "7", true);
         }},
        {"points moved", [](const auto& r) { r->GetStructure("Tooth")->MoveChild(5, 2); }},
        {"coordinate written", [](const auto& r) { std::dynamic_pointer_cast<IXMLPoint>(ToothChild(r, 3))->SetX(-99); }},
        {"structure added with a taken Id",
         [](const auto& r) {
             const auto st = r->AddChild("Structure");
             st->SetAttribute("Id", "Tooth");
             st->AddChild("ReferencePoint")->SetAttribute("Id", "r1");
         }},
        {"structure renamed", [](const auto& r) { r->GetStructure("Tooth")->SetAttribute("Id", "New"); }},
        {"structure removed", [](const auto& r) { r->RemoveChild(r->GetStructure("Tooth")); }},
        {"later element of a taken Id that is no structure",
         [](const auto& r) { r->AddChild("Note")->SetAttribute("Id", "Empty"); }},
        {"all removed", [](const auto& r) { r->RemoveAllChildren(); }},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        Structures s;
        const std::string before = Describe(s.root);
        edit(s.root);
        TXMLDocument fresh;
        TXMLPredefinedStructures::RegisterRoot(fresh);
        fresh.LoadFromXML(s.doc.SaveToXML());
        const std::string expected = Describe(fresh.Root<IXMLPredefinedStructures>());
        EXPECT_NE(expected, before);
        EXPECT_EQ(Describe(s.root), expected);
    }
}

TEST(PredefinedStructures, KeptLookupsOfAReloadedDocument)
{
    Structures s;
    const auto old = s.root->GetStructure("Tooth");
    ASSERT_TRUE(old->GetPointWithId("p1"));
    s.doc.LoadFromXML(QByteArray("<PredefinedStructures><Structure Id=\"Tooth\"/></PredefinedStructures>"));
    EXPECT_EQ(old->GetPointWithId("p1"), nullptr);
    EXPECT_EQ(old->GetReferencePoint(0), nullptr);
    EXPECT_EQ(old->GetReferencePointCount(), 0);
    const auto root = s.doc.Root<IXMLPredefinedStructures>();
    EXPECT_EQ(root->GetStructure("Tooth")->GetPointCount(), 0);
    EXPECT_EQ(s.root->GetStructure("Tooth"), nullptr);
}
