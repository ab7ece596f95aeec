#pragma once
// The program's main routine: the application, the binding classes of the
// libraries, the prompter, the main window and the message loop.

// Runs the program; returns the process's exit code: 0 after a normal end, 1
// when the start stopped at a step (its message was shown), 2 when no patient
// document was named (a usage line on standard error says so). With the
// environment variable KALVO_UNATTENDED set, no box is shown: messages go to
// standard error and questions get their cautious answer.
int ProgramMain(int argc, char** argv);

// The line written to standard error when no patient document is named.
extern const char* const kUsageLine;
