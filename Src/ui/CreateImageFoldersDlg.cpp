/*
 * Builds a fixed-size dialog in code: nine stage boxes, three rows pairing a picture kind with a
 * folder field, and two buttons. The constructor lays everything out and then has FormCreate
 * gather the stage boxes by object name, so names and lookup must agree. No folder is made here;
 * the choices stay in the public members.
 */
#include "CreateImageFoldersDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One row of the paths group: the kind's box and its folder field.
void AddPathRow(QWidget* parent, QGridLayout* grid, int row, const QString& kind, bool checked, QCheckBox*& box,
                QLineEdit*& edit)
{
    // Box and edit are references to the caller's pointers, so these assignments fill the dialog's
    // own members.
    box = new QCheckBox(kind, parent);
    box->setObjectName(QStringLiteral("C") + kind);
    box->setChecked(checked);
    edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("E") + kind);
    grid->addWidget(box, row, 0);
    grid->addWidget(edit, row, 1);
}

} // namespace

TCreateImageFoldersDlg::TCreateImageFoldersDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CreateImageFoldersDlg"));
    setWindowTitle(QStringLiteral("Create Image Folders"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* outer = new QVBoxLayout(this);

    StagesGroup = new QGroupBox(QStringLiteral("Stages"), this);
    auto* stages = new QGridLayout(StagesGroup);
    for (int i = 0; i < 9; ++i) {
        auto* box = new QCheckBox(QStringLiteral("Stage%1").arg(i + 1), StagesGroup);
        // FormCreate finds the box by this name; a different caption would leave its Stages entry
        // null.
        box->setObjectName(box->text());
        box->setChecked(i < 2);
        // Five boxes to a row: i = 6, Stage7, lands in row 1, column 1.
        stages->addWidget(box, i / 5, i % 5);
    }
    outer->addWidget(StagesGroup);

    PathsGroup = new QGroupBox(QStringLiteral("Paths"), this);
    auto* paths = new QGridLayout(PathsGroup);
    paths->setColumnStretch(1, 1);
    AddPathRow(PathsGroup, paths, 0, QStringLiteral("Model"), true, CModel, EModel);
    AddPathRow(PathsGroup, paths, 1, QStringLiteral("Photo"), false, CPhoto, EPhoto);
    AddPathRow(PathsGroup, paths, 2, QStringLiteral("Xray"), true, CXray, EXray);
    outer->addWidget(PathsGroup);
    outer->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonCreate = new QPushButton(QStringLiteral("Create"), this);
    ButtonCreate->setObjectName(QStringLiteral("ButtonCreate"));
    ButtonCreate->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    // Both buttons only close the dialog, with Accepted or Rejected as its result.
    connect(ButtonCreate, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ButtonCreate);
    buttons->addWidget(ButtonCancel);
    outer->addLayout(buttons);

    setFixedSize(470, 261);
    // Must follow the loop that creates the stage boxes, since it looks them up.
    FormCreate();
}

void TCreateImageFoldersDlg::FormCreate()
{
    // Index 0 holds Stage1, so a stage's number is its index plus one.
    for (int i = 0; i < 9; ++i)
        Stages[size_t(i)] = StagesGroup->findChild<QCheckBox*>(QStringLiteral("Stage%1").arg(i + 1));
}
