#pragma once
// The OK and Cancel row that the window's small dialogs end with.

class QBoxLayout;
class QDialog;
class QPushButton;

// Appends to layout a row with "OK" (the default button, accepting) and "Cancel"
// (rejecting) at its right end, and hands both buttons back.
void AddOkCancelButtons(QDialog* dialog, QBoxLayout* layout, QPushButton*& ok, QPushButton*& cancel);
