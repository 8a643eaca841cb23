#pragma once
// A stand-in for the hardware analyser, for tests and for the standalone
// tsa_fake_device: it listens on a loopback address of its own with the
// standard control and data ports, answers every request of the control
// protocol with replies built from a TS file (its own analysis of it, plus
// RF figures and constellation samples of its own making), streams the
// file over the data connection while a capture is on, and keeps what it
// receives during a playout. Its replies are encoded here from the reply
// layouts, apart from the program's decoding.
//
// It can be told to misbehave on the first poll after the handshake (or on
// a chosen command): close mid-reply, send a short reply, claim oversized
// counts, refuse the version or the identity, fall silent, or close the
// data connection in the middle of a capture.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeStream.h"
#include "core/Socket.h"

enum class FakeMisbehave {
    None,
    CloseMidReply,
    ShortReply,
    OversizedCounts,
    OldVersion,
    BadIdentity,
    Silence,
    CloseData,
    OversizedTr101290,     // every second TR 101 290 reply claims 9,000 PIDs and 60 PCR PIDs
    ManyTransportStreams,  // the EIT store announces (and sends) 101 transport streams
    TransmissionWrap,      // EIT transmission counters that pass 0 (mod 256) at the fifth mirror
};

// "close-mid-reply", "short-reply", "oversized-counts", "old-version",
// "bad-identity", "silence", "close-data", "oversized-tr101290",
// "many-transport-streams", "transmission-wrap"; false for anything else.
bool ParseMisbehave(const std::string& text, FakeMisbehave& kind);

struct FakeDeviceConfig {
    std::string address = "127.0.0.2";
    std::string tsFile;
    FakeMisbehave misbehave = FakeMisbehave::None;
    std::uint32_t misbehaveCommand = 0;   // 0: the first poll after the handshake
    std::uint32_t version = 900;
    std::uint32_t identity = 0x4B544101;  // "KTA" and model 1
    std::uint32_t currentInput = 0;       // answer of the input query
    std::uint64_t streamRateBps = 0;      // data connection rate, 0 unlimited
    // A capture's stream begins this many bytes into the file, as from a
    // device switched on in the middle of a packet.
    std::size_t captureOffset = 0;
    std::size_t playoutKeep = 64u << 20;  // bytes of playout data kept
    // The constellation's modulation: 16, 32, 64, 128 or 256 (QAM); 0
    // follows the tuning word of the last tuning (256-QAM before one).
    int constellationQam = 256;
    // Each PID with continuity or transport errors gets one more of each at
    // every poll, as a stream that stays damaged does (a long live run's load).
    bool errorsEveryPoll = false;
};

// The emulator's EIT store: the EIT sections of the file by transport
// stream, service, table_id slot and section_number (the last copy wins).
struct FakeEitSlot {
    int tableType = 0;
    std::uint8_t tableId = 0;
    std::vector<const FakeSection*> sections = std::vector<const FakeSection*>(256, nullptr);
};
struct FakeEitService {
    std::uint16_t serviceId = 0;
    std::vector<FakeEitSlot> slots = std::vector<FakeEitSlot>(17);
};
struct FakeEitStream {
    std::uint16_t tsid = 0, onid = 0;
    std::vector<FakeEitService> services;
};

struct FakeRequest {
    std::uint16_t length = 0, x = 0;
    std::uint32_t command = 0, p1 = 0, p2 = 0, p3 = 0, p4 = 0;
};

// What a conversation left running in the device, from its requests: ""
// when the last input set and the last capture switch before the goodbye
// stopped them, else which of them was left on.
std::string LeftRunning(const std::vector<FakeRequest>& requests);

class CFakeDevice {
public:
    explicit CFakeDevice(FakeDeviceConfig config);
    ~CFakeDevice();
    CFakeDevice(const CFakeDevice&) = delete;
    CFakeDevice& operator=(const CFakeDevice&) = delete;

    // Loads the file and starts listening; false with a reason in Error().
    bool Start();
    void Stop();
    const std::string& Error() const { return m_error; }
    const CFakeStream& Stream() const { return m_stream; }

    // What the device saw, for checks.
    std::vector<FakeRequest> Requests() const;
    std::size_t CountRequests(std::uint32_t command) const;
    // Waits until pred() holds (checked on every change and every 20 ms).
    bool WaitUntil(const std::function<bool()>& pred, long timeoutMs) const;
    bool ControlConnected() const { return m_controlConnected.load(); }
    bool DataConnected() const { return m_dataConnected.load(); }
    std::uint64_t StreamedBytes() const { return m_streamed.load(); }
    // The bytes of the current or last capture stream, repeated up to n.
    std::vector<std::uint8_t> CaptureStream(std::size_t n) const;
    // The same from the first byte a capture sends (captureOffset into it).
    std::vector<std::uint8_t> SentCaptureStream(std::size_t n) const;
    std::vector<std::uint8_t> PlayoutReceived() const;
    std::uint64_t PlayoutReceivedCount() const { return m_playoutCount.load(); }
    bool PlayoutRunning() const { return m_playoutOn.load(); }
    bool CaptureOn() const { return m_captureOn.load(); }
    int FilterKind() const { return m_filterKind.load(); }
    std::uint32_t PidPair() const { return m_pidPair.load(); }
    std::vector<int> PidList() const;
    std::vector<float> WrittenTimeouts() const;
    std::uint32_t PlayoutRate() const { return m_playoutRate.load(); }
    // The section store: record ids are table type << 24 | number from 1.
    std::vector<std::uint32_t> SectionRecordIds(int tableType) const;
    // Reports a section as stopped (a section event) and drops it from the store.
    void StopSection(std::uint32_t recordId);
    const std::vector<FakeEitStream>& EitStore() const { return m_eit; }
    // A new version of one section of the EIT store (its service's and
    // transport stream's versions move too), with the device's CRC error
    // counter of that section.
    void ChangeEitSection(int c, int i, int slot, int j, std::uint8_t crcErrors);
    // Replies to `command` wait until ReleaseReplies (a slow device, held
    // at a moment of the test's choosing); ReplyHeld tells that one waits.
    void HoldReplies(std::uint32_t command);
    // The same for the requests that `which` picks.
    void HoldReplies(std::function<bool(const FakeRequest&)> which);
    void ReleaseReplies();
    bool ReplyHeld() const { return m_replyHeld.load(); }
    // The device no longer transmits one section of the EIT store: its
    // transmission counter stands still from the next reply on.
    void FreezeEitTransmissions(int c, int i, int slot, int j);

private:
    void ControlLoop();
    void DataLoop();
    bool Serve(CSocket& socket);
    bool Reply(CSocket& socket, const FakeRequest& request, std::vector<std::uint8_t>& out);
    void RecordRequest(const FakeRequest& request);
    // The sections of a type still in the store, with their record ids (m_mutex held).
    std::vector<std::pair<std::uint32_t, const FakeSection*>> SectionsOfType(int tableType) const;
    void Notify();
    void BuildEitStore();
    bool EitReply(const FakeRequest& request, std::vector<std::uint8_t>& out);

    FakeDeviceConfig m_config;
    CFakeStream m_stream;
    std::string m_error;
    std::uint32_t m_address = 0;
    CSocket m_controlListen, m_dataListen;
    std::thread m_controlThread, m_dataThread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_controlConnected{false}, m_dataConnected{false};
    bool m_misbehaved = false;
    bool m_silent = false;

    // Device state (control thread writes, data thread reads the atomics).
    std::atomic<bool> m_captureOn{false};
    std::atomic<bool> m_filterOn{false};
    std::atomic<bool> m_playoutOn{false};
    std::atomic<int> m_filterKind{1};
    std::atomic<std::uint32_t> m_pidPair{0};
    std::atomic<std::uint32_t> m_playoutRate{0};
    std::atomic<std::uint64_t> m_streamed{0};
    std::atomic<std::uint64_t> m_playoutCount{0};
    std::atomic<std::uint32_t> m_captureGeneration{0};
    std::uint32_t m_polls = 0;          // PID polls so far: the packet counter runs with them
    bool m_tuned = false;
    std::uint32_t m_frequency = 0, m_symbolRate = 0, m_tuning = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<FakeRequest> m_requests;
    std::vector<int> m_pidList;
    std::vector<std::uint8_t> m_captureUnit;   // one loop of the filtered stream
    std::vector<std::uint8_t> m_playout;
    std::vector<float> m_writtenTimeouts;
    std::vector<std::uint32_t> m_stoppedSections;
    std::vector<std::uint32_t> m_sectionEvents = std::vector<std::uint32_t>(256, 0xFFFFFFFFu);
    std::uint16_t m_sectionChange = 0;
    std::vector<FakeEitStream> m_eit;
    std::uint32_t m_eitQueries = 0;
    std::uint32_t m_eitMirrors = 0;         // store questions (selector 0) so far
    std::uint32_t m_trReplies = 0;
    struct FrozenSection {
        int c, i, slot, j;
        int value;                          // -1 until the next slot reply fixes it
    };
    std::vector<FrozenSection> m_frozen;    // guarded by m_mutex
    std::uint32_t m_holdCommand = 0;        // guarded by m_mutex
    std::function<bool(const FakeRequest&)> m_holdWhich;   // guarded by m_mutex
    std::atomic<bool> m_replyHeld{false};
    struct EitChange {
        int c, i, slot, j;
        int versionBump;
        std::uint8_t crcErrors;
    };
    std::vector<EitChange> m_eitChanges;    // guarded by m_mutex
    const EitChange* FindChange(int c, int i, int slot, int j) const;
    int Bumps(int c, int i) const;          // changes of a service (i < 0: of a transport stream)
};
