#pragma once
// The driver's optional outputs, each in a file of its own.

#include <string>

class CAnalyzerEngine;
class CTsAnalyzer;

// "program ...", "service ..." and "sections ..." lines.
void PrintPsiSiLines(CAnalyzerEngine& engine, CTsAnalyzer& analyzer);
// "epg ..." lines.
void PrintEpgLines(CAnalyzerEngine& engine, CTsAnalyzer& analyzer);
// --pages DIR: report pages 0, 1, 3, 5 and 6; 0 or a message on stderr and 1.
int WritePages(CAnalyzerEngine& engine, CTsAnalyzer& analyzer, const std::string& dir);
// --extract DIR: every object carousel with a parsed gateway, with its lines.
int ExtractCarousels(CAnalyzerEngine& engine, CTsAnalyzer& analyzer, const std::string& dir);

struct DriverOptions {
    std::string pagesDir;     // --pages DIR
    std::string extractDir;   // --extract DIR
};

// Prints every line of a finished analysis, `seconds` and `mb_per_s` last.
// Returns 0, or 1 when an asked-for output failed.
int PrintAnalysis(CAnalyzerEngine& engine, CTsAnalyzer& analyzer, const DriverOptions& options, double seconds,
                  double megabytes);

struct DeviceModeOptions {
    std::string address;
    std::string input;     // "asi" or "rf"
    int seconds = 0;
    std::string capture;   // empty: real-time analysis, else a recording to this file
};
// --device ADDR --input asi|rf --seconds N [--capture FILE]: returns the exit code.
int RunDeviceMode(CAnalyzerEngine& engine, const DeviceModeOptions& device, const DriverOptions& options);
