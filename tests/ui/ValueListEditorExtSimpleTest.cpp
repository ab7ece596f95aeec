#include "ValueListEditorExtSimple.h"
#include "ValueListEditorTestSupport.h"

#include "Prompter.h"

#include <QLineEdit>
#include <gtest/gtest.h>
#include <memory>

using namespace gridtest;

namespace {

class ValueListEditorExtSimpleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid = std::make_unique<TValueListEditorExtSimple>();
        grid->setFont(TestFont());
        grid->resize(300, 200);
        ShowAndSettle(grid.get());
        grid->SetStrings({"File_Name=Smith.k4xd", "Size=1024", "Comment"});
        grid->OnValueChanged = [this](QObject*, const QString& key, const QString& value) {
            changes << key + "=" + value;
        };
    }
    TAnsweringPrompter prompter;
    TPrompterScope scope{&prompter};
    std::unique_ptr<TValueListEditorExtSimple> grid;
    QStringList changes;
};

} // namespace

TEST_F(ValueListEditorExtSimpleTest, RowsShowTheirTextAndChangeNoDocument)
{
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->Keys(0), "File_Name");
    EXPECT_EQ(grid->Values(0), "Smith.k4xd");
    EXPECT_EQ(grid->Values(2), "");
    EXPECT_EQ(TValueListEditor::KeyLabel(grid->Keys(0)), "File Name");
    EXPECT_EQ(grid->GetNode(0), nullptr);

    // Typing reports each change of the current row; the commit writes nowhere.
    grid->SetRow(1);
    QLineEdit* edit = grid->InplaceLineEdit();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    Type(edit, "7,5");
    EXPECT_EQ(grid->Values(1), "7,5");
    EXPECT_EQ(changes.last(), "Size=7,5");
    Key(edit, Qt::Key_Return, {}, "\r");
    EXPECT_EQ(grid->Values(1), "7,5");
    EXPECT_EQ(grid->OldText(), "7,5");
    EXPECT_TRUE(prompter.Messages.empty());
}

TEST_F(ValueListEditorExtSimpleTest, CellsArePaintedBlueGreyAndTheSelectedCellWhite)
{
    grid->SetRow(0);
    grid->SetEditing(false);
    const QRect key = grid->CellRect(0, 1);
    const QRect value = grid->CellRect(1, 1);
    const QRect current = grid->CellRect(1, 0);
    EXPECT_EQ(PixelAt(grid.get(), key.topLeft() + QPoint(2, 1)), 0xC5D7E4u);
    EXPECT_EQ(PixelAt(grid.get(), value.topLeft() + QPoint(value.width() - 4, 1)), 0xC5D7E4u);
    EXPECT_EQ(PixelAt(grid.get(), current.topLeft() + QPoint(current.width() - 4, 1)), 0xFFFFFFu);
    // The key column's edge: a white line with a line in 0xBF9F75 inside it.
    EXPECT_EQ(PixelAt(grid.get(), QPoint(key.right(), key.top() + 8)), 0x759FBFu);
    EXPECT_EQ(PixelAt(grid.get(), QPoint(key.right(), key.top() + 1)), 0xFFFFFFu);
}

TEST_F(ValueListEditorExtSimpleTest, SplitterStaysInItsBand)
{
    const int edge = grid->KeyColumnWidth();
    Mouse(grid->viewport(), QEvent::MouseButtonPress, QPoint(edge + 3, 5));
    Mouse(grid->viewport(), QEvent::MouseMove, QPoint(2, 5));
    EXPECT_EQ(grid->KeyColumnWidth(), 40 - 3);
    Mouse(grid->viewport(), QEvent::MouseMove, QPoint(grid->width(), 5));
    EXPECT_EQ(grid->KeyColumnWidth(), grid->width() - 40 - 3);
    Mouse(grid->viewport(), QEvent::MouseButtonRelease, QPoint(grid->width(), 5));
    Mouse(grid->viewport(), QEvent::MouseMove, QPoint(100, 5));
    EXPECT_EQ(grid->KeyColumnWidth(), grid->width() - 40 - 3);
}
