#pragma once
// The file manager: one tool bar per stage of the patient, holding a button for
// the stage, one for each of its analyses and one for each simulation that
// refers to the stage; the pressed button's item is described in a small grid
// and may be deleted through the owner's confirmed delete operations.

#include "Patient.h"

#include <QDialog>
#include <array>
#include <functional>

class QAction;
class QLabel;
class QPushButton;
class QStyle;
class QToolBar;
class QToolButton;
class TValueListEditorExtSimple;

using TOnStageDeleteEvent = std::function<void(const IXMLStagePtr& Stage)>;
using TOnAnalysisDeleteEvent = std::function<void(const IXMLStagePtr& Stage, const IXMLPointDataPtr& Analysis)>;
using TOnSimulationDeleteEvent = std::function<void(const IXMLSimulationPtr& Simulation)>;

class TManagerDlg : public QDialog {
    Q_OBJECT
public:
    // Buttons per bar; indexes 1 and 7 are separators.
    static constexpr int ButtonCount = 17;
    static constexpr int BarCount = 9;

    explicit TManagerDlg(QWidget* parent = nullptr);

    // No patient, no changes, no events.
    void FormCreate();
    // Lays out one bar per stage of Patient and presses the first stage's button;
    // without stages "[No Info]" stands in place of the grid.
    void FormShow();
    // Presses Sender (a simulation on every bar), enables "Delete" as the patient's
    // rules allow and describes the item. Nothing for a button of no bar.
    void ToolButtonClick(QToolButton* Sender);
    // Releases every button of every bar.
    void ResetButtons();
    // The rows about the pressed button's stage, analysis or simulation.
    void ShowSelectionInfo();
    // The rows about the X-ray, the photo and the model of one analysis set;
    // nothing for a null set.
    void ShowPictureInfo(const IXMLPointDataPtr& Analysis);
    void ShowPhotoPictureInfo(const IXMLPointDataPtr& Analysis);
    void ShowModelPictureInfo(const IXMLPointDataPtr& Analysis);
    // Raises the delete event of the pressed button, then shows what is left.
    void ButtonDeleteClick();
    void ButtonCloseClick();

    // The button at that index (0 to 16) of the bar of stage number Bar (1 to 9);
    // null for a separator or out of range.
    QToolButton* BarButton(int Bar, int Index) const;
    // The stage number of a button's bar and the button's tag (0 the stage, 1 to 5
    // the analyses, 6 to 14 the simulations 1 to 9); 0 and -1 for another widget.
    int BarTag(const QToolButton* Button) const;
    int ButtonTag(const QToolButton* Button) const;

    std::array<QToolBar*, BarCount> StageBar {};
    QToolButton* SelectedToolButton = nullptr;
    bool Changes = false;
    IXMLPatientPtr Patient;
    // An event left empty does nothing.
    TOnStageDeleteEvent OnDeleteStage;
    TOnAnalysisDeleteEvent OnDeleteAnalysis;
    TOnSimulationDeleteEvent OnDeleteSimulation;

    TValueListEditorExtSimple* ValueList = nullptr;
    QLabel* NoInfoLabel = nullptr;
    QLabel* PhotoLabel = nullptr;
    QPushButton* ButtonDelete = nullptr;
    QPushButton* ButtonClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateBar(int Bar);
    QAction* ButtonAction(int Bar, int Index) const;
    // The rows of one picture kind: K + " data" from the reference landmark, and
    // K + " image" with the file name when the picture has one.
    void AddPictureRows(const IXMLPointDataPtr& Analysis, const QString& Kind, const QString& ReferenceId);
    // The bars' buttons of the deleted item shown or hidden as the patient now has it.
    void ShowSelectionAgain();

    std::array<std::array<QAction*, ButtonCount>, BarCount> FActions {};
    QStyle* FBarStyle = nullptr;
};

// The button picture of a tag (0 the stage of that number, 1 to 5 the analyses,
// 6 to 14 the simulations), drawn in colour or, for a disabled button, in grey.
QPixmap ManagerButtonPicture(int Tag, int StageNo, bool Enabled);
