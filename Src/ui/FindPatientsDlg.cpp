#include "FindPatientsDlg.h"

#include "KalvoErrors.h"
#include "Prompter.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QLineEdit* NumberEdit(QWidget* parent, const QString& name, const QString& text)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setMaximumWidth(80);
    return edit;
}

QCheckBox* CheckBox(QWidget* parent, const QString& name, const QString& caption, bool checked)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

} // namespace

TFindPatientsDlg::TFindPatientsDlg(QWidget* parent) : TBatchDialog(QStringLiteral("Find"), parent)
{
    setObjectName(QStringLiteral("FindPatientsDlg"));
    setWindowTitle(QStringLiteral("Find patients"));
    ButtonFind->setObjectName(QStringLiteral("ButtonFind"));

    LabelSource = new QLabel(QStringLiteral("Source Path"), this);
    EditSourcePath = new QLineEdit(this);
    EditSourcePath->setObjectName(QStringLiteral("EditSourcePath"));
    LabelDestinationPath = new QLabel(QStringLiteral("Destination Path"), this);
    EditDestinationPath = new QLineEdit(this);
    EditDestinationPath->setObjectName(QStringLiteral("EditDestinationPath"));
    ComboBoxSex = new QComboBox(this);
    ComboBoxSex->setObjectName(QStringLiteral("ComboBoxSex"));
    ComboBoxSex->addItems({QStringLiteral("Female"), QStringLiteral("Male")});
    ComboBoxSex->setCurrentIndex(0);

    CheckBoxSkeletalAge = CheckBox(this, QStringLiteral("CheckBoxSkeletalAge"), QStringLiteral("Skeletal Age"), true);
    EditSkeletalAgeFrom = NumberEdit(this, QStringLiteral("EditSkeletalAgeFrom"), QStringLiteral("7.5"));
    EditSkeletalAgeTo = NumberEdit(this, QStringLiteral("EditSkeletalAgeTo"), QStringLiteral("8.5"));
    CheckBoxSkeletalAgeAdult =
        CheckBox(this, QStringLiteral("CheckBoxSkeletalAgeAdult"), QStringLiteral(" Adult Skeletal"), false);
    CheckBoxChronologicalAge =
        CheckBox(this, QStringLiteral("CheckBoxChronologicalAge"), QStringLiteral("Chronological Age"), false);
    EditChronologicalAgeFrom = NumberEdit(this, QStringLiteral("EditChronologicalAgeFrom"), QStringLiteral("7.5"));
    EditChronologicalAgeTo = NumberEdit(this, QStringLiteral("EditChronologicalAgeTo"), QStringLiteral("8.5"));
    CheckBoxOverjet = CheckBox(this, QStringLiteral("CheckBoxOverjet"), QStringLiteral("Overjet"), false);
    EditOverjetFrom = NumberEdit(this, QStringLiteral("EditOverjetFrom"), QStringLiteral("1"));
    EditOverjetTo = NumberEdit(this, QStringLiteral("EditOverjetTo"), QStringLiteral("5"));
    CheckBoxVariableDump =
        CheckBox(this, QStringLiteral("CheckBoxVariableDump"), QStringLiteral("Variable Dump"), false);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(LabelSource, 0, 0);
    grid->addWidget(EditSourcePath, 0, 1, 1, 4);
    grid->addWidget(LabelDestinationPath, 1, 0);
    grid->addWidget(EditDestinationPath, 1, 1, 1, 4);
    grid->addWidget(ComboBoxSex, 2, 0);
    grid->addWidget(CheckBoxSkeletalAge, 3, 0);
    grid->addWidget(EditSkeletalAgeFrom, 3, 1);
    grid->addWidget(EditSkeletalAgeTo, 3, 2);
    grid->addWidget(CheckBoxSkeletalAgeAdult, 3, 3);
    grid->addWidget(CheckBoxChronologicalAge, 4, 0);
    grid->addWidget(EditChronologicalAgeFrom, 4, 1);
    grid->addWidget(EditChronologicalAgeTo, 4, 2);
    grid->addWidget(CheckBoxOverjet, 5, 0);
    grid->addWidget(EditOverjetFrom, 5, 1);
    grid->addWidget(EditOverjetTo, 5, 2);
    grid->addWidget(CheckBoxVariableDump, 6, 0);
    grid->setColumnStretch(4, 1);
    layout->addLayout(grid);
    AddRunControls(layout);
    connect(ButtonFind, &QPushButton::clicked, this, [this] { ButtonFindClick(); });
    resize(634, 615);
}

TFindPatientsDlg::~TFindPatientsDlg()
{
    // A search still under way ends here, while the list it fills still exists.
    if (FindThread)
        FindThread->StopAndWait();
}

void TFindPatientsDlg::Init(const IXMLVariableDefsSetPtr& AVariableDefinitions,
                            const IXMLSimulationConstantsPtr& ASimulationConstants, const TXMLRegimens* ARegimens,
                            const IXMLPredefinedStructuresPtr& APredefinedStructures)
{
    FDefinitions.VariableDefinitions = AVariableDefinitions;
    FDefinitions.SimulationConstants = ASimulationConstants;
    FDefinitions.Regimens = ARegimens;
    FDefinitions.PredefinedStructures = APredefinedStructures;
}

void TFindPatientsDlg::CopyCriteria(TFindThread& thread) const
{
    thread.Sex = ComboBoxSex->currentText();
    thread.UseSkeletalAge = CheckBoxSkeletalAge->isChecked();
    if (thread.UseSkeletalAge) {
        thread.SkeletalAgeAdult = CheckBoxSkeletalAgeAdult->isChecked();
        thread.SkeletalAgeFrom = StrToFloatLocale(EditSkeletalAgeFrom->text());
        thread.SkeletalAgeTo = StrToFloatLocale(EditSkeletalAgeTo->text());
    }
    thread.UseChronologicalAge = CheckBoxChronologicalAge->isChecked();
    if (thread.UseChronologicalAge) {
        thread.ChronologicalAgeFrom = StrToFloatLocale(EditChronologicalAgeFrom->text());
        thread.ChronologicalAgeTo = StrToFloatLocale(EditChronologicalAgeTo->text());
    }
    thread.UseOverjet = CheckBoxOverjet->isChecked();
    if (thread.UseOverjet) {
        thread.OverjetFrom = StrToFloatLocale(EditOverjetFrom->text());
        thread.OverjetTo = StrToFloatLocale(EditOverjetTo->text());
    }
    thread.UseVariableDump = CheckBoxVariableDump->isChecked();
    thread.SourcePath = EditSourcePath->text();
    thread.DestinationPath = EditDestinationPath->text();
}

void TFindPatientsDlg::ButtonFindClick()
{
    if (StopRun(FindThread.get()))
        return;
    auto thread = std::make_unique<TFindThread>(FDefinitions);
    try {
        CopyCriteria(*thread);
        CheckDestinationPath(thread->DestinationPath);
    } catch (const EKalvoError& e) {
        ShowError(e.Message());
        return;
    }
    BeginRun();
    FindThread = std::move(thread);
    const int files = FindThread->Scan();
    StartRun(FindThread.get(), files, [this] { FindThreadTerminate(); });
}

void TFindPatientsDlg::FindThreadTerminate()
{
    try {
        if (FindThread)
            FindThread->WriteLogs(QDateTime::currentDateTime());
    } catch (const EKalvoError& e) {
        ShowError(QStringLiteral("The find logs cannot be written:\n") + e.Message());
    }
    EndRun();
}
