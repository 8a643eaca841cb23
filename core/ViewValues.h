#pragma once
// Values that the views compute from the model and that the reports print
// as well: the bandwidth shares of the four packet categories (basic
// information view), the programs of the program tree, the service names of
// the EIT store (EPG overview) and the EPG event times and texts (EPG
// overview and details). Plain functions over the model, so that a report
// needs no window and a view and its report never disagree.
//
// Threads: called on the thread that may read the model (the UI thread
// during a synchronous engine event, or after the analysis). Functions that
// walk a service's event lists take its mutex themselves where they say so.

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class CTsAnalyzer;
class CPmtSection;
class CEitService;
class CEitTransportStream;
class CEpgEvent;

// Category order: null packets, audio/video/data, ECM/EMM, PSI/SI.
enum PacketCategory : int {
    PACKET_CATEGORY_NULL = 0,
    PACKET_CATEGORY_AV_DATA = 1,
    PACKET_CATEGORY_ECM_EMM = 2,
    PACKET_CATEGORY_PSI_SI = 3,
};
struct CategoryShares {
    std::array<float, 4> avg{};   // shares 0..1 of the average rates
    std::array<float, 4> now{};   // shares 0..1 of the current rates
    // False when nothing tells the shares (all 0 then): no packet counted
    // yet, or a device source without a bit rate. A file's shares are its
    // packet counts and stand without a bit rate; only the rates do not.
    bool sharesKnown = true;
    bool ratesKnown = true;
};
// The shares over every listed PID entry (those with an order slot): kinds
// 0..11 are PSI/SI, 0x30..0x32 ECM/EMM, PID 0x1FFF null packets, and
// audio/video/data the rest of 1 (clamped to 0..1).
CategoryShares ComputeCategoryShares(const CTsAnalyzer& analyzer);

// A file whose packets tell no rate (no two PCRs of the reference PCR PID
// yet, or none at all): its rates read "未知". The device's figures stand as
// the device gives them.
bool RateUnknown(const CTsAnalyzer& analyzer);
// The input brings packets: a bit rate, or packets counted in a file.
bool InputHasData(const CTsAnalyzer& analyzer);
// The current bit rate edit and the report's "当前码率": "%f Mbps" of the
// stream's average bit rate, or "未知".
std::string StreamBitrateText(const CTsAnalyzer& analyzer);
// The basic information view's status text: "没有输入数据!", "输入数据已同步."
// or "输入未同步!".
const char* InputStatusText(const CTsAnalyzer& analyzer);

// The PMT section of every program, in PAT order for the file source (the
// kept section of the program's PMT PID with its program_number; with
// `fallBackToLast`, that PID's last kept section when none matches), or the
// device source's PMT list from its head, one per program of the PAT.
std::vector<const CPmtSection*> ProgramPmtSections(const CTsAnalyzer& analyzer, bool fallBackToLast);

// The SDT name of a service of the EIT store: the name of the service
// directory's record, a single blank for an empty SDT name; `found` false
// (and "") when the directory does not list it yet.
std::string DirectoryServiceName(const CTsAnalyzer& analyzer, const CEitTransportStream& transportStream,
                                 const CEitService& service, bool& found);
// The EPG overview's CopyServiceName: fills the service's name from the
// directory while it is empty; true when the service has a name afterwards.
bool CopyServiceName(const CTsAnalyzer& analyzer, const CEitTransportStream& transportStream, CEitService& service);
// The name a report shows: the service's name, else the directory's.
std::string EpgServiceName(const CTsAnalyzer& analyzer, const CEitTransportStream& transportStream,
                           const CEitService& service);

// How an event start outside 1980..2036 is shown in UTC: the EPG views
// decode the date and time without clamps, the reports with them.
enum class UtcFallback { Unclamped, Clamped };
// "%d/%d/%d,%02d:%02d:%02d" of the start in local time when its (clamped)
// year lies in 1980..2036, else the UTC date and time followed by "(UTC)".
std::string EpgStartText(const CEpgEvent& event, UtcFallback fallback);
// "%d/%d/%d,%02d:%02d:%02d" of an instant (seconds since 1970, UTC) in local time.
std::string LocalTimeText(std::int64_t utcSeconds);
// The local date and time now.
std::tm LocalNow();
// "%02d:%02d:%02d" of the duration.
std::string EpgDurationText(const CEpgEvent& event);
// "%d岁(XXX)" of the rating, "" for a rating of 0.
std::string EpgRatingText(const CEpgEvent& event);
// The EPG details view's genre of a content byte: "" for 0, else the name of
// the genre table, or "<level 1>类,用户定义" for a level 2 beyond its row.
std::string EpgGenreText(std::uint8_t content);

// The date of an MJD by EN 300 468 Annex C without clamps.
void MjdToDateUnclamped(std::uint16_t mjd, int& year, int& month, int& day);
