#pragma once
// The index tree of the syntax view, built from the file analyser's model:
// every PID with packets, the elementary streams of each programme, or the
// section PIDs grouped by kind. Plain C++; the view turns the items into a
// tree model, and finds the PID of an opened item again from its text.

#include <string>
#include <vector>

class CTsAnalyzer;

enum SyntaxIndexTab { SYNTAX_INDEX_PID = 0, SYNTAX_INDEX_PES = 1, SYNTAX_INDEX_SECTION = 2 };

struct SyntaxIndexItem {
    std::string text;
    bool openable = true;   // programme items and kind groups only hold others
    std::vector<SyntaxIndexItem> children;
};

// "PID: 0x%04x(%4d) Type: %s" for every PID with packets, sorted.
std::vector<SyntaxIndexItem> BuildPidIndex(const CTsAnalyzer& analyzer);
// One item per programme of the PAT whose PMT PID has an entry, with its
// MPEG video/audio, private PES and AC-3 streams in PMT order.
std::vector<SyntaxIndexItem> BuildPesIndex(const CTsAnalyzer& analyzer);
// Section PIDs under one group per kind, sorted.
std::vector<SyntaxIndexItem> BuildSectionIndex(const CTsAnalyzer& analyzer);

// The PID an item of an index names; -1 when its text holds none.
int PidOfIndexItem(int indexTab, const std::string& text);

// The label of a stream_type in the PES index; null for the types not listed.
const char* PesIndexLabel(int streamType);
