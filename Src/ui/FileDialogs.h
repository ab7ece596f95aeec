#pragma once
// What every file dialog of the program shares: Qt's own dialog rather than the
// desktop's, so that every platform (and a test) sees the same one, and nothing
// of it kept once it has closed. Each dialog draws its folder, file and button
// icons anew, and Qt's pixmap cache keeps the scaled copies under keys that no
// later dialog asks for again; its folder-reading thread leaves free memory in
// an allocator arena of its own. Both would pile up, dialog after dialog, over a
// working day.

class QFileDialog;

// Makes dialog one of the program's file dialogs (before it is shown): once it has
// been closed, and the event loop runs again, the pixmap cache is emptied and the
// allocator's free memory goes back to the system.
void PrepareProgramFileDialog(QFileDialog& dialog);

// The release PrepareProgramFileDialog runs after a dialog, at once.
void ReleaseFileDialogLeftovers();
