#pragma once
// The dialog that names the patient's picture folders to be made: which stages
// get a folder, and for which picture kinds, each kind's folder editable.

#include <QDialog>
#include <array>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class TCreateImageFoldersDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCreateImageFoldersDlg(QWidget* parent = nullptr);

    // Collects the nine stage boxes, in order, into Stages.
    void FormCreate();

    QGroupBox* StagesGroup = nullptr;
    QGroupBox* PathsGroup = nullptr;
    std::array<QCheckBox*, 9> Stages {};
    QCheckBox* CModel = nullptr;
    QCheckBox* CPhoto = nullptr;
    QCheckBox* CXray = nullptr;
    QLineEdit* EModel = nullptr;
    QLineEdit* EPhoto = nullptr;
    QLineEdit* EXray = nullptr;
    QPushButton* ButtonCreate = nullptr;
    QPushButton* ButtonCancel = nullptr;
};
