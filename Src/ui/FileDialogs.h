#pragma once
// What every file dialog of the program shares: Qt's own dialog rather than the
// desktop's, so that every platform (and a test) sees the same one, and one set of
// icons for all of them (see DialogIcons.h): by default each dialog would draw its
// folder, file and button icons anew.

class QFileDialog;

// Makes dialog one of the program's file dialogs (before it is shown): its file and
// folder icons come from one provider and its buttons' icons from the first dialog
// that showed a button of that name; once it has been closed and the event loop
// runs again, the pixmap cache is emptied of what is left and the allocator's free
// memory goes back to the system.
void PrepareProgramFileDialog(QFileDialog& dialog);
