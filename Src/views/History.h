#pragma once
// The undo stack of main-data edits and the action log "History.xml". Only
// main-data edits can be undone; every other recorded action empties the
// stack. The log holds one line per recorded action, written and flushed as
// it happens, so a crash loses nothing already recorded.

#include "Simulations.h"
#include "Stage.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QFile;
class THistory;

// The names of the values are also the element names of the log lines.
enum EHistoryEntryType { HETNone, HETMaindataChange, HETFileNew, HETFileOpen, HETFileSave, HETFileSaveAs };

// The name of the value ("HETFileOpen"); empty for a value outside the enumeration.
QString HistoryEntryTypeName(EHistoryEntryType type);

// Raised after every change of the undo stack that the owner should show.
using TOnHistoryEvent = std::function<void(THistory* Sender)>;

// One undoable edit: a main-data field's text before and after.
class THistoryEntry {
public:
    EHistoryEntryType EntryType = HETMaindataChange;
    // The main-data field's name (the grid's key, for example "Sex").
    QString Id;
    QString Before;
    QString After;
};

class THistory {
public:
    // The stack empty, no event, no log, not undoing.
    THistory();
    // Writes the closing line when the log is open (a failure there is dropped) and closes it.
    ~THistory();
    THistory(const THistory&) = delete;
    THistory& operator=(const THistory&) = delete;

    // Sets IsUndoing for its lifetime and clears it on every exit, exceptions included.
    class TUndoScope {
    public:
        explicit TUndoScope(THistory& history) : FHistory(history) { FHistory.IsUndoing = true; }
        ~TUndoScope() { FHistory.IsUndoing = false; }
        TUndoScope(const TUndoScope&) = delete;
        TUndoScope& operator=(const TUndoScope&) = delete;

    private:
        THistory& FHistory;
    };

    // Set by the owner while it applies an undo: every push is ignored meanwhile.
    bool IsUndoing = false;

    // Raised after each recorded change of the stack; skipped while empty.
    TOnHistoryEvent OnHistoryEvent;
    // Sets OnHistoryEvent (an empty function removes it).
    void SetOnHistoryEvent(TOnHistoryEvent event) { OnHistoryEvent = std::move(event); }
    // Opens the log, replacing any earlier content (the folder is created when
    // missing; the file is readable by its owner only), and writes the first line.
    // While another instance writes fileName, this one writes the first free of
    // HistoryLogName(fileName, 2, 3, ...) instead, so no log is cut or mixed.
    // Any failure leaves no log and is not reported; an open log is closed first.
    void SetHistoryFilename(const QString& fileName);
    // The log this instance writes (or last tried to).
    const QString& HistoryFilename() const { return FHistoryFilename; }
    // Whether the log is open.
    bool HasHistoryFile() const { return FHistoryFile != nullptr; }

    // The top entry's type; HETNone when the stack is empty.
    EHistoryEntryType EntryType() const;
    // The top entry's values; empty when the stack is empty.
    QString Id() const;
    QString Before() const;
    QString After() const;
    // Whether the stack holds an entry.
    bool CanUndo() const { return EntryType() != HETNone; }

    // Ignored while IsUndoing; else empties the stack, logs the text, fires the event.
    // Throws EFileError naming the log when the line cannot be written (after the
    // stack change and the event); the log is then closed.
    void PushHistoryEntryBasic(EHistoryEntryType EntryType, const QString& Text);
    // Ignored while IsUndoing; else pushes the edit for HETMaindataChange and empties
    // the stack for any other type, logs it, fires the event. Throws as PushHistoryEntryBasic.
    void PushHistoryEntryValueChange(EHistoryEntryType EntryType, const QString& Id, const QString& Before,
                                     const QString& After);
    // Ignored while IsUndoing; else empties the stack and fires the event; logs nothing
    // (stage and simulation values are not undoable).
    void PushHistoryEntryStageValueChange(EHistoryEntryType EntryType, const IXMLStagePtr& Stage, const QString& Id,
                                          const QString& Before, const QString& After);
    void PushHistoryEntrySimulationValueChange(EHistoryEntryType EntryType, const IXMLSimulationPtr& Simulation,
                                               const QString& Id, const QString& Before, const QString& After);
    // Logs the top entry marked as undone and removes it; fires no event. Nothing
    // on an empty stack. Throws as PushHistoryEntryBasic (after the removal).
    void PopHistoryEntry();
    // Removes every entry of the stack.
    void Clear();

private:
    // An edit that cannot be undone: ignored while undoing, else empties the stack and fires the event.
    void ClearUndoable();
    // Writes one line and flushes it; on failure closes the log and returns the error text.
    QString WriteLine(const QString& line);
    void CloseLog();
    enum class TLogOpen { Opened, Taken, Failed };
    // Opens and empties the log once no other instance holds it (Taken when one does).
    TLogOpen OpenLog(const QString& fileName);
    [[noreturn]] void ThrowWriteError(const QString& reason) const;

    // The undo stack, top = the latest edit.
    std::vector<std::unique_ptr<THistoryEntry>> History;
    std::unique_ptr<QFile> FHistoryFile;
    QString FHistoryFilename;
};

// The log of the instance-th of the instances that run at once: fileName for the
// first, "History.2.xml" beside it for the second, and so on.
QString HistoryLogName(const QString& fileName, int instance);
inline constexpr int MaxHistoryLogs = 16;

// The text as an XML attribute value: markup characters, CR, LF and TAB become
// references; characters XML cannot carry become U+FFFD.
QString EscapeHistoryValue(const QString& value);
