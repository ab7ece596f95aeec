// The print dialog and its number field under Xvfb: typed keys, the enabling
// of Print, the extra sheets, the printer list and Cancel.

#include "KalvoErrors.h"
#include "KalvoPrintDialog.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

// Drives the number field and the print dialog as live widgets, through key clicks, check boxes
// and buttons, and reads back their text, state and result. The field is tested in two steps,
// first which keys get through, then what Value makes of the text. The dialog tests follow how the
// boxes and extra sheets enable Button1.
TEST(FloatEditTest, KeyFilterAndValue)
{
    TFloatEdit edit;
    EXPECT_EQ(edit.text(), "0");
    EXPECT_EQ(edit.Value(), 0);
    struct Case {
        const char* typed;
        const char* text;
    };
    // The second dot, the letters and the comma are dropped, so 1.5.2 leaves 1.52, but a minus
    // passes even inside the text; the filter alone does not make it a number.
    for (const Case c : {Case{"1.5.2", "1.52"}, Case{"a1b,2", "12"}, Case{"-1-2", "-1-2"}, Case{"..3", ".3"}}) {
        edit.clear();
        QTest::keyClicks(&edit, c.typed);
        EXPECT_EQ(edit.text(), c.text) << c.typed;
    }
    edit.clear();
    EXPECT_EQ(edit.Value(), 0);
    // setText sends no key events, so these texts reach Value without passing the key filter.
    edit.setText("1.52");
    EXPECT_DOUBLE_EQ(edit.Value(), 1.52);
    for (const char* bad : {"-", "1-2"}) {
        edit.setText(bad);
        EXPECT_THROW(edit.Value(), EConvertError) << bad;
    }
    edit.SetValue(12.5);
    EXPECT_EQ(edit.text(), "12.5");
    EXPECT_TRUE(TFloatEdit::Accepts('x', "", true));
}

TEST(KalvoPrintDialogTest, PrintIsEnabledWhileSomethingIsChecked)
{
    TKalvoPrintDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Print");
    // The printers listed before it depend on the machine, so the PDF entry is looked up from the
    // end.
    EXPECT_EQ(dialog.CBPrinter->itemText(dialog.CBPrinter->count() - 1), "PDF file");
    EXPECT_TRUE(dialog.CBTracing->isChecked());
    EXPECT_TRUE(dialog.Button1->isEnabled());
    dialog.CBTracing->setChecked(false);
    EXPECT_FALSE(dialog.Button1->isEnabled());
    dialog.AddSheet("Lateral - MoreStages - NoArches - Bold");
    dialog.AddSheet("Upper/Lower Arch - MoreStages - 2 Superimpositions");
    EXPECT_FALSE(dialog.Button1->isEnabled());
    QTreeWidgetItem* item = dialog.TreeView->topLevelItem(1);
    item->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(dialog.Button1->isEnabled());
    EXPECT_TRUE(dialog.IsSheetChecked("Upper/Lower Arch - MoreStages - 2 Superimpositions"));
    EXPECT_FALSE(dialog.IsSheetChecked("upper/lower arch - MoreStages - 2 Superimpositions"));
    EXPECT_FALSE(dialog.IsSheetChecked("Lateral - MoreStages - NoArches - Bold"));
    item->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(dialog.Button1->isEnabled());
    dialog.CBVariable->setChecked(true);
    EXPECT_TRUE(dialog.Button1->isEnabled());
    dialog.ClearSheets();
    EXPECT_EQ(dialog.TreeView->topLevelItemCount(), 0);
}

TEST(KalvoPrintDialogTest, CancelKeepsTheBoxes)
{
    TKalvoPrintDialog dialog;
    dialog.CBVariable->setChecked(true);
    dialog.CBTracing->setChecked(false);
    // exec blocks in its own event loop, so the click is queued first and fires once that loop
    // runs.
    QTimer::singleShot(0, &dialog, [&] { dialog.Button2->click(); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(dialog.CBVariable->isChecked());
    EXPECT_FALSE(dialog.CBTracing->isChecked());
    QTimer::singleShot(0, &dialog, [&] { dialog.Button1->click(); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}
