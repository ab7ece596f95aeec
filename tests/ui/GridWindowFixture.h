#pragma once
// The window on a copy of the demo with its stage grid bound to a stage or a
// simulation, and the user's ways of committing a value in a grid row.

#include "UiFixture.h"

#include "CDS.h"
#include "KoglMainView.h"
#include "ValueListEditorExt.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>

class GridWindow : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        // the demo's X-ray lies beside the document
        QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/examples/DemoXray.bmp"), work.filePath("DemoXray.bmp"));
        form = std::make_unique<TKalvoForm>(QStringList{"kalvo5", demo});
        ASSERT_FALSE(form->StartFailed()) << form->StartError().toStdString();
        form->resize(1280, 1000);
        form->show();
        QApplication::processEvents();
        prompter.ClearRecords();
    }
    void TearDown() override
    {
        form.reset();
        UiFixture::TearDown();
    }

    IXMLPatientPtr Patient() const { return form->Patient(); }
    TValueListEditorExt* Grid() const { return form->SndValueListEditor; }
    IXMLStagePtr Stage(int no) const { return Patient()->GetStage(no); }
    IXMLSimulationPtr Simulation(int no) const { return Patient()->GetSimulation(no); }

    // The grid shows the stage, current in the session.
    void BindStage(int no)
    {
        Patient()->Simulations()->SetCurrent(nullptr);
        Patient()->Stages()->SetCurrent(Stage(no));
        form->PS->State = SStage;
        form->PS->Regimen = form->Definitions.Regimens->GetRegimen(Stage(no)->RegimenName());
        form->PS->DetermineInputPictures();
        Grid()->show();
        Grid()->SetRootNode(Stage(no));
        QApplication::processEvents();
    }
    void BindSimulation(int no)
    {
        Patient()->Stages()->SetCurrent(nullptr);
        Patient()->Simulations()->SetCurrent(Simulation(no));
        form->PS->State = SSimulation;
        Grid()->show();
        Grid()->SetRootNode(Simulation(no));
        QApplication::processEvents();
    }

    // Unfolds the rows down to the node's row.
    void Reveal(const IXMLNodePtr& node)
    {
        if (!node || Grid()->RowOfNode(node) >= 0)
            return;
        Reveal(node->ParentNode());
        Grid()->ExpandNode(node->ParentNode());
    }

    // Types the value into the key's row and presses Enter, or picks it from the row's list.
    void Commit(TValueListEditorExt* grid, const QString& key, const QString& value)
    {
        const int row = grid->FindRow(key);
        ASSERT_GE(row, 0) << key.toStdString();
        grid->setFocus();
        grid->SetRow(row);
        if (QComboBox* list = grid->InplacePickList()) {
            const int i = list->findText(value);
            ASSERT_GE(i, 0) << value.toStdString() << " is not offered for " << key.toStdString();
            emit list->activated(i);
        } else {
            QLineEdit* edit = grid->InplaceLineEdit();
            ASSERT_TRUE(edit) << key.toStdString();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, value);
            QTest::keyClick(edit, Qt::Key_Return);
        }
        QApplication::processEvents();
    }
    void Commit(const QString& key, const QString& value) { Commit(Grid(), key, value); }

    // The entries the row's pick list offers.
    QStringList Offered(const QString& key)
    {
        const int row = Grid()->FindRow(key);
        if (row < 0)
            return {"<no row " + key + ">"};
        // the list is asked for when the row is entered
        Grid()->SetRow(row == 0 ? 1 : 0);
        Grid()->SetRow(row);
        QComboBox* list = Grid()->InplacePickList();
        QStringList out;
        for (int i = 0; list && i < list->count(); ++i)
            out << list->itemText(i);
        return out;
    }

    // A picture file of that size and resolution (dots per inch); the kind from its extension.
    QString MakeImage(const QString& name, int width, int height, int dpi)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::gray);
        image.setDotsPerMeterX(int(std::nearbyint(dpi / 0.0254)));
        image.setDotsPerMeterY(int(std::nearbyint(dpi / 0.0254)));
        const QString file = work.filePath(name);
        const QString suffix = QFileInfo(name).suffix().toLower();
        EXPECT_TRUE(image.save(file, suffix == "bmp" ? "BMP" : "JPG")) << file.toStdString();
        return file;
    }

    QString Text(const IXMLNodePtr& node, const QString& child) const { return node ? node->ChildText(child) : "<none>"; }

    std::unique_ptr<TKalvoForm> form;
};
