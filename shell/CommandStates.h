#pragma once
// The enable and check rules of every menu item and toolbar button, as a
// pure function of the state they read, so that they can be checked as a
// table without a window.

#include <cstdint>

class CAnalyzerEngine;

struct CommandContext {
    int mode = 0;
    bool connected = false;
    int runState = 2;
    bool fileActive = false;   // the file analyser's bActive
    bool fileBusy = false;     // bBusy (running)
    bool filePaused = false;   // bPaused
    int captureState = 0;
    int decodeSource = -1;
    bool playbackRunning = false;   // the player record exists, plays and runs
    bool rfLocked = false;
    bool recordDialogOpen = false;
    bool tuningSucceeded = false;
    bool alarmSound = false;
    bool chinaSi = false;
    bool mpeg2Only = false;
    bool decimal = false;
    bool eitActualOnly = false;
    bool logSplit = false;
    int currentTab = 0;
    int curSource = 1;
};

struct CommandState {
    bool enabled = true;
    bool checked = false;
};

CommandState EvaluateCommand(int id, const CommandContext& context);

// The lock word of the engine's RF status block (offset 0).
bool RfInputLocked(const CAnalyzerEngine& engine);
