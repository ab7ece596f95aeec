#include "ValueListEditorExt.h"
#include "ValueListEditorTestSupport.h"

#include "Date.h"
#include "Prompter.h"
#include "XMLKSchema.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>
#include <memory>

using namespace gridtest;

namespace {

const QString kData = QStringLiteral(KALVO_TEST_DATA "/grids/");

class ValueListEditorExtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDateClock([] { return QDate(2026, 6, 1); });
        schema.LoadFromFile(kData + "Record.xsd");
        doc.LoadFromFile(kData + "Record.xml");
        grid = MakeGrid(doc);
    }
    void TearDown() override
    {
        grid.reset();
        SetDateClock({});
    }
    std::unique_ptr<TValueListEditorExt> MakeGrid(TXMLDocument& d)
    {
        auto g = std::make_unique<TValueListEditorExt>();
        g->setFont(TestFont());
        g->resize(400, 700);
        g->OnGetElementDef = [this](QObject*, const IXMLNodePtr& n, IXMLElementDefPtr& def) {
            def = schema.DetermineNodeElementDef(n);
        };
        g->OnValueChanged = [this](QObject*, const QString& key, const QString& value) {
            changes << key + "=" + value;
        };
        ShowAndSettle(g.get());
        g->SetRootNode(d.DocumentElement());
        return g;
    }
    int RowOf(const QString& key) const
    {
        const int row = grid->FindRow(key);
        EXPECT_GE(row, 0) << key.toStdString();
        return row;
    }
    IXMLNodePtr NodeOf(const QString& key) const { return grid->GetNode(RowOf(key)); }
    // Makes the row current and types the text into its editor, replacing what it shows.
    void TypeInto(const QString& key, const QString& text)
    {
        grid->SetRow(RowOf(key));
        QLineEdit* edit = grid->InplaceLineEdit();
        ASSERT_NE(edit, nullptr) << key.toStdString();
        edit->selectAll();
        Key(edit, Qt::Key_Delete);
        edit->setCursorPosition(0);
        Type(edit, text);
    }
    void Enter() { Key(grid->InplaceEditor() ? grid->InplaceEditor() : grid.get(), Qt::Key_Return, {}, "\r"); }
    QStringList MessageTexts() const
    {
        QStringList out;
        for (const auto& m : prompter.Messages)
            out << m.Caption + ": " + m.Text;
        return out;
    }

    TAnsweringPrompter prompter;
    TPrompterScope scope{&prompter};
    TXMLKSchemaDoc schema;
    TXMLDocument doc;
    std::unique_ptr<TValueListEditorExt> grid;
    QStringList changes;
};

} // namespace

TEST_F(ValueListEditorExtTest, KeysFollowTheTreeWithIdsAndLabelsShowBlanks)
{
    grid->ExpandNode(NodeOf("Lateral"));
    grid->ExpandNode(NodeOf("Lateral.Points"));
    grid->ExpandNode(NodeOf("Lateral.Points.Point.n"));
    const struct {
        const char* key;
        int level;
        const char* label;
    } cases[] = {
        {"Identifier", 0, "Identifier"},
        {"Max_Value", 0, "Max Value"},
        {"Lateral.Xray", 1, "Xray"},
        {"Lateral.Points.Point.n", 2, "n"},
        {"Lateral.Points.Point.n.X", 3, "X"},
        {"Lateral.Points.Point.s", 2, "s"},
    };
    for (const auto& c : cases) {
        const int row = RowOf(c.key);
        EXPECT_EQ(grid->NodeLevel(row), c.level) << c.key;
        EXPECT_EQ(TValueListEditor::KeyLabel(c.key), QString(c.label)) << c.key;
    }
    EXPECT_EQ(grid->GetNode(RowOf("Lateral.Points.Point.n.X"))->Text(), "1234");
}

TEST_F(ValueListEditorExtTest, UnfoldingIsStoredAndFoldingRemovesOnlyTheDeeperRows)
{
    const int before = grid->RowCount();
    const int lateral = RowOf("Lateral");
    grid->ExpandRow(lateral);
    grid->ExpandNode(NodeOf("Lateral.Points"));
    EXPECT_EQ(NodeOf("Lateral")->GetAttribute("Expanded"), "True");
    EXPECT_EQ(grid->RowCount(), before + 3 + 2);

    // Saved and loaded again, the rows come back unfolded.
    TXMLDocument reloaded;
    reloaded.LoadFromXML(doc.SaveToXML());
    auto second = MakeGrid(reloaded);
    EXPECT_EQ(second->RowCount(), before + 5);
    EXPECT_GE(second->FindRow("Lateral.Points.Point.n"), 0);

    grid->CollapseRow(lateral);
    EXPECT_EQ(NodeOf("Lateral")->GetAttribute("Expanded"), "False");
    EXPECT_EQ(grid->RowCount(), before);
    EXPECT_EQ(grid->Keys(lateral + 1), "CDS");
    // The inner node keeps its own state for the next unfolding.
    grid->ExpandRow(lateral);
    EXPECT_EQ(grid->RowCount(), before + 5);
}

TEST_F(ValueListEditorExtTest, PointSummariesFollowEdits)
{
    grid->ExpandNode(NodeOf("Lateral"));
    grid->ExpandNode(NodeOf("Lateral.Points"));
    EXPECT_EQ(grid->Values(RowOf("Lateral.Points.Point.n")), "[1234,-567]");
    EXPECT_EQ(grid->Values(RowOf("Lateral.Points.Point.s")), "[]");
    grid->ExpandNode(NodeOf("Lateral.Points.Point.n"));
    grid->ExpandNode(NodeOf("Lateral.Points.Point.s"));
    const struct {
        const char* key;
        const char* text;
        const char* point;
        const char* summary;
    } cases[] = {
        {"Lateral.Points.Point.n.X", "99", "Lateral.Points.Point.n", "[99,-567]"},
        {"Lateral.Points.Point.s.X", "5", "Lateral.Points.Point.s", "[5,]"},
        {"Lateral.Points.Point.s.X", "", "Lateral.Points.Point.s", "[]"},
    };
    for (const auto& c : cases) {
        TypeInto(c.key, c.text);
        Enter();
        EXPECT_EQ(NodeOf(c.key)->Text(), QString(c.text));
        EXPECT_EQ(grid->Values(RowOf(c.point)), QString(c.summary)) << c.key;
    }
}

TEST_F(ValueListEditorExtTest, RangesNumbersAndPatternsRefuseBadText)
{
    const struct {
        const char* key;
        const char* text;
        bool accepted;
        const char* message;
    } cases[] = {
        {"Count", "0", false, "0 is out of range (Count, a whole number 1 to 10)"},
        {"Count", "11", false, "11 is out of range (Count, a whole number 1 to 10)"},
        {"Count", "ab", false, "ab is not valid input (Count, a whole number 1 to 10)"},
        {"Count", "", false, "An empty text is not valid input (Count, a whole number 1 to 10)"},
        {"Count", "7", true, ""},
        {"Zero", "abc", true, ""},
        {"Tenth", "10.9", false, "10.9 is out of range (Tenth in mm, 0 to 10)"},
        {"Tenth", "11", false, "11 is out of range (Tenth in mm, 0 to 10)"},
        {"Tenth", "13x.5", false, "13x.5 is not valid input (Tenth in mm, 0 to 10)"},
        {"Tenth", "9.75", true, ""},
        {"Amount", "x", false, "x is not valid input (Amount, a number with \".\" for decimals)"},
        {"Amount", "", false, "An empty text is not valid input (Amount, a number with \".\" for decimals)"},
        {"Amount", "2.25", true, ""},
        {"Free", "1.5", false, "1.5 is not valid input (Free, a whole number)"},
        {"Free", "", true, ""},
        {"Code", "12-34", false, "12-34 is not valid input (Code, in the form 99-9999; 9 a digit)"},
        {"Code", "98-7654", true, ""},
    };
    for (const auto& c : cases) {
        prompter.ClearRecords();
        const int row = RowOf(c.key);
        grid->SetRow(row);
        const QString old = NodeOf(c.key)->Text();
        grid->SetValues(row, c.text);
        grid->CheckContent(row);
        if (c.accepted) {
            EXPECT_TRUE(prompter.Messages.empty()) << c.key << " " << c.text;
            EXPECT_EQ(NodeOf(c.key)->Text(), QString(c.text)) << c.key;
        } else {
            EXPECT_EQ(MessageTexts(), QStringList{QStringLiteral("Error: ") + c.message}) << c.key << " " << c.text;
            EXPECT_EQ(NodeOf(c.key)->Text(), old) << c.key;
            EXPECT_EQ(grid->Values(row), old) << c.key;
        }
    }
}

TEST_F(ValueListEditorExtTest, CommaBecomesPointOnlyInNumberRows)
{
    TypeInto("Amount", "10,5");
    EXPECT_EQ(grid->Values(RowOf("Amount")), "10.5");
    Enter();
    EXPECT_EQ(NodeOf("Amount")->Text(), "10.5");
    TypeInto("Keywords", "a,b");
    Enter();
    EXPECT_EQ(NodeOf("Keywords")->Text(), "a,b");
}

TEST_F(ValueListEditorExtTest, DatesAreTypedInTheDisplayFormat)
{
    grid->SetDateFormat("dd-mm-yy");
    grid->ForcedUpdate();
    const int row = RowOf("Date");
    EXPECT_EQ(grid->Values(row), "15-01-20");

    TypeInto("Date", "311299");
    EXPECT_EQ(grid->Values(row), "31-12-99");
    Enter();
    EXPECT_EQ(NodeOf("Date")->Text(), "1999-12-31");
    EXPECT_EQ(changes, QStringList{"Date=31-12-99"});
    // Enter again changes nothing and reports nothing.
    Enter();
    EXPECT_EQ(changes.size(), 1);

    TypeInto("Date", "310299");
    Enter();
    EXPECT_EQ(MessageTexts(), QStringList{"Error: '31-02-99' is an invalid date"});
    EXPECT_EQ(NodeOf("Date")->Text(), "1999-12-31");
    EXPECT_EQ(grid->Values(row), "31-12-99");
    EXPECT_EQ(changes.size(), 1);

    // Leaving the date untouched gives the empty text, never the bare separators.
    grid->SetRow(row);
    grid->InplaceLineEdit()->selectAll();
    Key(grid->InplaceLineEdit(), Qt::Key_Delete);
    EXPECT_EQ(grid->Values(row), "");
}

TEST_F(ValueListEditorExtTest, TypeAheadPicksFromTheEnd)
{
    const int row = RowOf("Type");
    grid->SetRow(row);
    QComboBox* combo = grid->InplacePickList();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(grid->PickList(), (QStringList{"Ortho", "Growth", "Standard", "Surgical"}));
    Type(combo, "s");
    EXPECT_EQ(grid->Values(row), "Surgical");
    EXPECT_EQ(NodeOf("Type")->Text(), "Surgical");
    EXPECT_TRUE(grid->TypeAheadRunning());
    grid->TypeAheadTimer();
    Type(combo, "s");
    EXPECT_EQ(grid->Values(row), "Surgical");
    // A choice from the list commits at once.
    combo->activated(1);
    EXPECT_EQ(NodeOf("Type")->Text(), "Growth");
}

TEST_F(ValueListEditorExtTest, UndoIsTheOwnersAndArrowsFold)
{
    int undos = 0;
    grid->OnUndoEvent = [&](QObject*) { ++undos; };
    TypeInto("Keywords", "abc");
    Key(grid->InplaceLineEdit(), Qt::Key_Z, Qt::ControlModifier, QString(QChar(26)));
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(grid->InplaceLineEdit()->text(), "abc");

    // The editor's context menu offers no undo.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2), grid->InplaceLineEdit()->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(grid->InplaceLineEdit(), &menuEvent);
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
            menu = m;
    ASSERT_NE(menu, nullptr);
    int undoActions = 0;
    for (QAction* a : menu->actions()) {
        if (a->text().startsWith(QLineEdit::tr("&Undo"))) {
            ++undoActions;
            EXPECT_FALSE(a->isEnabled());
        }
    }
    EXPECT_EQ(undoActions, 1);
    menu->close();

    const int lateral = RowOf("Lateral");
    grid->SetRow(lateral);
    Key(grid.get(), Qt::Key_Right);
    EXPECT_TRUE(TValueListEditorExt::Expanded(NodeOf("Lateral")));
    Key(grid.get(), Qt::Key_Left);
    EXPECT_FALSE(TValueListEditorExt::Expanded(NodeOf("Lateral")));

    int buttons = 0;
    grid->OnEditButtonClick = [&](QObject*) { ++buttons; };
    grid->SetRow(RowOf("Picture"));
    Key(grid->InplaceLineEdit(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(buttons, 1);
}

TEST_F(ValueListEditorExtTest, TrackBarClicksDragsAndOneCommit)
{
    const int row = RowOf("Level");
    grid->SetRow(row);
    const QRect cell = grid->CellRect(1, row);
    const int L = cell.left() + 30, R = cell.right() - 2, W = R - L - 4;
    const auto px = [&](int v) { return L + 2 + int(std::nearbyint(v * W / 100.0)); };
    const int y = cell.top() + 8;
    const struct {
        int from;
        int dx;
        int expected;
    } clicks[] = {{50, 10, 60}, {50, -10, 40}, {95, 4, 100}, {3, -3, 0}};
    for (const auto& c : clicks) {
        grid->SetValues(row, QString::number(c.from));
        Mouse(grid->viewport(), QEvent::MouseButtonPress, QPoint(px(c.from) + c.dx, y));
        EXPECT_EQ(grid->Values(row), QString::number(c.expected)) << c.from << " " << c.dx;
        Mouse(grid->viewport(), QEvent::MouseButtonRelease, QPoint(px(c.from) + c.dx, y));
    }

    grid->SetValues(row, "50");
    grid->CheckContent(row);
    changes.clear();
    Mouse(grid->viewport(), QEvent::MouseButtonPress, QPoint(px(50), y));
    Mouse(grid->viewport(), QEvent::MouseMove, QPoint(R + 60, y));
    EXPECT_EQ(grid->Values(row), "100");
    Mouse(grid->viewport(), QEvent::MouseMove, QPoint(L - 60, y));
    EXPECT_EQ(grid->Values(row), "0");
    EXPECT_TRUE(changes.isEmpty());
    Mouse(grid->viewport(), QEvent::MouseButtonRelease, QPoint(L - 60, y));
    EXPECT_EQ(changes, QStringList{"Level=0"});
    EXPECT_EQ(NodeOf("Level")->Text(), "0");

    // Min equal to Max: only the ticks, clicks change nothing.
    const int flat = RowOf("Flat");
    grid->SetRow(flat);
    const QRect flatCell = grid->CellRect(1, flat);
    Mouse(grid->viewport(), QEvent::MouseButtonPress, QPoint(flatCell.left() + 60, flatCell.top() + 8));
    Mouse(grid->viewport(), QEvent::MouseButtonRelease, QPoint(flatCell.left() + 60, flatCell.top() + 8));
    EXPECT_EQ(grid->Values(flat), "3");
}

TEST_F(ValueListEditorExtTest, RowColoursAndTheActiveRow)
{
    grid->ExpandNode(NodeOf("Lateral"));
    grid->SetRow(RowOf("Identifier"));
    const auto keyPixel = [&](const char* key) {
        const QRect r = grid->CellRect(0, RowOf(key));
        return PixelAt(grid.get(), QPoint(r.right() - 2, r.top() + 1));
    };
    const auto valuePixel = [&](const char* key) {
        const QRect r = grid->CellRect(1, RowOf(key));
        return PixelAt(grid.get(), QPoint(r.right() - 2, r.top() + 1));
    };
    const unsigned buttonFace = grid->palette().color(QPalette::Button).rgb() & 0xFFFFFFu;
    EXPECT_EQ(keyPixel("Lateral"), 0x808080u);
    EXPECT_EQ(valuePixel("Lateral"), 0x808080u);
    EXPECT_EQ(keyPixel("CDS"), 0x808080u);
    EXPECT_EQ(keyPixel("Lateral.Xray"), 0xC0C0C0u);
    EXPECT_EQ(valuePixel("Lateral.Variables"), 0xC0C0C0u);
    EXPECT_EQ(keyPixel("Keywords"), buttonFace);
    EXPECT_EQ(valuePixel("Keywords"), 0xFFFFFFu);
    // The bottom grid line is white.
    const QRect r = grid->CellRect(0, RowOf("Lateral"));
    EXPECT_EQ(PixelAt(grid.get(), QPoint(r.right() - 2, r.bottom())), 0xFFFFFFu);

    grid->SetActiveCaption("Lateral");
    EXPECT_EQ(keyPixel("Lateral"), 0x000000u);
    EXPECT_EQ(valuePixel("Lateral"), 0x000000u);
    EXPECT_EQ(keyPixel("CDS"), 0x808080u);
}

TEST_F(ValueListEditorExtTest, SplitterStaysInItsBandAndFoldPictureClicks)
{
    const int edge = grid->KeyColumnWidth();
    Mouse(grid->viewport(), QEvent::MouseButtonPress, QPoint(edge - 2, 5));
    Mouse(grid->viewport(), QEvent::MouseMove, QPoint(10, 5));
    EXPECT_EQ(grid->KeyColumnWidth(), 40 + 2);
    Mouse(grid->viewport(), QEvent::MouseMove, QPoint(grid->width() - 5, 5));
    EXPECT_EQ(grid->KeyColumnWidth(), grid->width() - 40 + 2);
    Mouse(grid->viewport(), QEvent::MouseButtonRelease, QPoint(grid->width() - 5, 5));
    grid->SetKeyColumnWidth(150);

    // A click on the fold picture unfolds; further right it only selects.
    const QRect lateral = grid->CellRect(0, RowOf("Lateral"));
    Click(grid->viewport(), QPoint(lateral.left() + 30, lateral.top() + 8));
    EXPECT_FALSE(TValueListEditorExt::Expanded(NodeOf("Lateral")));
    EXPECT_EQ(grid->Row(), RowOf("Lateral"));
    Click(grid->viewport(), QPoint(lateral.left() + 5, lateral.top() + 8));
    EXPECT_TRUE(TValueListEditorExt::Expanded(NodeOf("Lateral")));
}

TEST_F(ValueListEditorExtTest, DuplicateKeysKeepOneRowPerNode)
{
    const IXMLNodePtr points = doc.DocumentElement()->ChildNode("Lateral")->ChildNode("Points");
    const IXMLNodePtr twin = points->AddChild("Point");
    twin->SetAttribute("Id", "n");
    twin->AddChild("X")->SetText("1");
    grid->ExpandNode(NodeOf("Lateral"));
    grid->ExpandNode(NodeOf("Lateral.Points"));
    EXPECT_EQ(MessageTexts(), QStringList{"Error: Duplicate key: Lateral.Points.Point.n"});
    int rows = 0;
    for (int i = 0; i < grid->RowCount(); ++i) {
        if (grid->Keys(i) == "Lateral.Points.Point.n") {
            ++rows;
            EXPECT_EQ(grid->Values(i), grid->GetNode(i) == twin ? "[1,]" : "[1234,-567]");
        }
    }
    EXPECT_EQ(rows, 2);
}

TEST_F(ValueListEditorExtTest, IdentifierMaskAndNullRoot)
{
    grid->SetIdMask(">LL99");
    grid->SetRow(RowOf("Identifier"));
    EXPECT_EQ(grid->InplaceLineEdit()->inputMask().section(';', 0, 0), ">AA00");
    // Letters and digits where the mask says either.
    grid->SetIdMask(">aa9");
    grid->SetRow(RowOf("Keywords"));
    grid->SetRow(RowOf("Identifier"));
    EXPECT_EQ(grid->InplaceLineEdit()->inputMask().section(';', 0, 0), ">nn0");
    // Other characters Qt reads as mask characters stand for themselves.
    grid->SetIdMask(">nn");
    grid->SetRow(RowOf("Keywords"));
    grid->SetRow(RowOf("Identifier"));
    EXPECT_EQ(grid->InplaceLineEdit()->inputMask().section(';', 0, 0), ">\\n\\n");
    EXPECT_EQ(grid->InplaceLineEdit()->text(), "nn");

    grid->SetRootNode(nullptr);
    EXPECT_EQ(grid->RowCount(), 0);
    grid->SetRootNode(doc.DocumentElement());
    EXPECT_EQ(grid->Keys(0), "Identifier");
}
