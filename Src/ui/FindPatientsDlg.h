#pragma once
// The dialog that finds patients for a statistics group: the source and
// destination folders, the sex and the optional age and overjet criteria, the
// list of the matches and a progress bar. Find starts a search on a pacing
// worker thread and becomes Stop while it runs; the dialog does not close until
// the search has ended and its logs are written.

#include "BatchDialog.h"
#include "FindPatients.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class TFindPatientsDlg : public TBatchDialog {
    Q_OBJECT
public:
    explicit TFindPatientsDlg(QWidget* parent = nullptr);
    ~TFindPatientsDlg() override;

    // Keeps the definition files of the program's run.
    void Init(const IXMLVariableDefsSetPtr& AVariableDefinitions,
              const IXMLSimulationConstantsPtr& ASimulationConstants, const TXMLRegimens* ARegimens,
              const IXMLPredefinedStructuresPtr& APredefinedStructures);

    // Starts a search with the criteria, or asks the running one to stop after
    // the document in hand. A number that does not read in the user's locale, or
    // a destination folder that does not exist, is shown and starts nothing.
    void ButtonFindClick();
    // The end of a search: both logs in the destination folder (a failure
    // shown), the progress bar at its end, the buttons back.
    void FindThreadTerminate();

    QLabel* LabelSource = nullptr;
    QLineEdit* EditSourcePath = nullptr;
    QLabel* LabelDestinationPath = nullptr;
    QLineEdit* EditDestinationPath = nullptr;
    QComboBox* ComboBoxSex = nullptr;
    QCheckBox* CheckBoxSkeletalAge = nullptr;
    QLineEdit* EditSkeletalAgeFrom = nullptr;
    QLineEdit* EditSkeletalAgeTo = nullptr;
    QCheckBox* CheckBoxSkeletalAgeAdult = nullptr;
    QCheckBox* CheckBoxChronologicalAge = nullptr;
    QLineEdit* EditChronologicalAgeFrom = nullptr;
    QLineEdit* EditChronologicalAgeTo = nullptr;
    QCheckBox* CheckBoxOverjet = nullptr;
    QLineEdit* EditOverjetFrom = nullptr;
    QLineEdit* EditOverjetTo = nullptr;
    QCheckBox* CheckBoxVariableDump = nullptr;
    QPushButton*& ButtonFind = ButtonStart;

    std::unique_ptr<TFindThread> FindThread;

private:
    // Copies the criteria of the controls into the thread. Throws EConvertError
    // for a number of a checked criterion that does not read.
    void CopyCriteria(TFindThread& thread) const;

    TBatchDefinitions FDefinitions;
};
