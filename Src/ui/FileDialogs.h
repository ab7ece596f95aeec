#pragma once
// What every file dialog of the program shares: Qt's own dialog rather than the
// desktop's, so that every platform (and a test) sees the same one, and one set of
// icons for all of them. A dialog draws its folder, file and button icons anew by
// default, and Qt's pixmap cache keeps the scaled copies of every new icon under
// keys no later dialog asks for; even once evicted, each such entry leaves a little
// behind, so a working day of dialogs would pile them up. With the icons shared,
// the second dialog on finds in the cache what the first one put there.

class QFileDialog;

// Makes dialog one of the program's file dialogs (before it is shown): its file and
// folder icons come from one provider and its buttons' icons from the first dialog
// that showed a button of that name; once it has been closed and the event loop
// runs again, the pixmap cache is emptied of what is left and the allocator's free
// memory goes back to the system.
void PrepareProgramFileDialog(QFileDialog& dialog);
