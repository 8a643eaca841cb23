/*
 * Emulates the device on a loopback address so that tests can drive a real client against it.
 * Start loads a TS file, opens both listening ports and starts two threads: one answers 24-byte
 * control requests through Serve and Reply, the other streams capture bytes and takes in playout
 * bytes. Replies are computed from the loaded stream, with optional misbehaviour mixed in. The
 * threads and the test share state through atomics and through containers guarded by m_mutex, and
 * m_cv wakes waiters after changes. Stop, also run by the destructor, ends both threads before it
 * closes the listeners.
 */
#include "FakeDevice.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/DeviceProtocol.h"

namespace {

// Big-endian reply writer of the emulator.
class CReplyWriter {
public:
    // Keeps a reference to the caller's vector and appends to it, so the vector must outlive the
    // writer and may already hold bytes.
    explicit CReplyWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
    // Keeps the low eight bits, which lets u16 and u32 pass shifted values without masking. For
    // example u16(0x11234) appends 12 34, the excess high bits being dropped.
    void u8(std::uint32_t v) { m_out.push_back(static_cast<std::uint8_t>(v)); }
    void u16(std::uint32_t v) {
        u8(v >> 8);
        u8(v);
    }
    void u32(std::uint32_t v) {
        u16(v >> 16);
        u16(v);
    }
    // Sends the float's bit pattern, high byte first: 0.5f goes out as 3F 00 00 00. The memcpy
    // reads the bits without breaking the aliasing rules.
    void f32(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u32(bits);
    }
    void zeros(std::size_t n) { m_out.insert(m_out.end(), n, 0); }

private:
    std::vector<std::uint8_t>& m_out;
};

// Packs two signed 16-bit values into one word. Both go through uint16_t first, so a negative low
// half can't spread its sign over the high half: Halves(120, -80) gives 0xFFB00078.
std::uint32_t Halves(int low, int high) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16 | static_cast<std::uint16_t>(low);
}

// Reads bytes 0 to 23, so the buffer must hold a whole request: two 16-bit fields, then the
// command and four parameters of 32 bits each, all big-endian.
FakeRequest DecodeRequest(const std::uint8_t* b) {
    auto be16 = [&](int at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); };
    // The casts come before the shifts because a byte would otherwise be promoted to signed int,
    // and a top byte of 0x80 or more would reach its sign bit.
    auto be32 = [&](int at) {
        return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
               static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
    };
    FakeRequest r;
    r.length = be16(0);
    r.x = be16(2);
    r.command = be32(4);
    r.p1 = be32(8);
    r.p2 = be32(12);
    r.p3 = be32(16);
    r.p4 = be32(20);
    return r;
}

// Picks the replies that Serve may spoil when the configuration names no command. DEVCMD_VERSION
// is not among them, so a client gets past the version exchange before the misbehaviour strikes.
bool IsPoll(std::uint32_t command) {
    switch (command) {
    case DEVCMD_STREAM_STATUS:
    case DEVCMD_TR101290:
    case DEVCMD_PID_STATS:
    case DEVCMD_PCR_STATS:
    case DEVCMD_PCR_GRAPH:
    case DEVCMD_SECTIONS:
    case DEVCMD_EIT_STORE:
    case DEVCMD_RF_STATUS:
    case DEVCMD_SI_CAPTURE:
    case DEVCMD_CONSTELLATION:
        return true;
    default:
        return false;
    }
}

// Reported by DEVCMD_TIMEOUTS until a client has written a table. Entry 0 is not used there,
// because the reply puts 0.4 in its place.
constexpr float kDefaultTimeouts[18] = {0.5f, 0.5f, 0.5f, 10, 10, 10, 2, 10, 10, -1, 30, 30, -1, -1, 2, 10, 10, 30};

}  // namespace

// Replays the recorded requests and names what the client failed to switch off; an empty result
// means an orderly end. The last request of a kind decides. Input on, capture on and no goodbye
// gives "the input and the capture, no goodbye", while an empty list gives "no goodbye".
std::string LeftRunning(const std::vector<FakeRequest>& requests) {
    bool inputOn = false, captureOn = false, bye = false;
    for (const FakeRequest& r : requests) {
        if (bye)
            return "requests after the goodbye";
        // With p1 other than 0 the request does not switch the input, so it leaves the state as it
        // was.
        if (r.command == DEVCMD_INPUT && r.p1 == 0)
            inputOn = r.p2 != 0;
        else if (r.command == DEVCMD_CAPTURE_ENABLE)
            captureOn = r.p1 != 0;
        else if (r.command == DEVCMD_BYE)
            bye = true;
    }
    std::string left;
    if (inputOn)
        left = "the input";
    if (captureOn)
        left += left.empty() ? "the capture" : " and the capture";
    if (!bye)
        left += left.empty() ? "no goodbye" : ", no goodbye";
    return left;
}

// Matches the whole text, case included. On an unknown name it returns false and leaves kind
// untouched, so the caller's earlier value stays in force.
bool ParseMisbehave(const std::string& text, FakeMisbehave& kind) {
    static const std::pair<const char*, FakeMisbehave> kNames[] = {
        {"none", FakeMisbehave::None},
        {"close-mid-reply", FakeMisbehave::CloseMidReply},
        {"short-reply", FakeMisbehave::ShortReply},
        {"oversized-counts", FakeMisbehave::OversizedCounts},
        {"old-version", FakeMisbehave::OldVersion},
        {"bad-identity", FakeMisbehave::BadIdentity},
        {"silence", FakeMisbehave::Silence},
        {"close-data", FakeMisbehave::CloseData},
        {"oversized-tr101290", FakeMisbehave::OversizedTr101290},
        {"many-transport-streams", FakeMisbehave::ManyTransportStreams},
        {"transmission-wrap", FakeMisbehave::TransmissionWrap},
    };
    for (const auto& [name, value] : kNames)
        if (text == name) {
            kind = value;
            return true;
        }
    return false;
}

CFakeDevice::CFakeDevice(FakeDeviceConfig config) : m_config(std::move(config)) {}

CFakeDevice::~CFakeDevice() { Stop(); }

// Returns false with the reason in m_error. The threads start last, because they read the stream,
// the capture unit and the EIT store without waiting for them to be built.
bool CFakeDevice::Start() {
    if (!m_stream.Load(m_config.tsFile)) {
        m_error = "cannot read the TS file " + m_config.tsFile;
        return false;
    }
    if (!ParseDeviceAddress(m_config.address.c_str(), m_address) || (m_address >> 24) != 127) {
        m_error = "not a loopback address: " + m_config.address;
        return false;
    }
    if (!m_controlListen.Open() || !m_controlListen.Listen(m_address, DEVICE_CONTROL_PORT) || !m_dataListen.Open() ||
        !m_dataListen.Listen(m_address, DEVICE_DATA_PORT)) {
        m_error = "cannot listen on " + m_config.address + " ports 5082 and 5084";
        return false;
    }
    // Until a filter request replaces it, a capture streams the whole file.
    m_captureUnit = m_stream.Bytes();
    BuildEitStore();
    m_stop = false;
    m_controlThread = std::thread([this] { ControlLoop(); });
    m_dataThread = std::thread([this] { DataLoop(); });
    return true;
}

// May be called repeatedly, or without a successful Start, since threads that aren't joinable are
// skipped. The listeners are closed after the joins because both loops still call Accept on them
// until they end.
void CFakeDevice::Stop() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a reply being held in Serve cannot test the flag, miss the
        // change and then sleep through the notification.
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_controlThread.joinable())
        m_controlThread.join();
    if (m_dataThread.joinable())
        m_dataThread.join();
    m_controlListen.Close();
    m_dataListen.Close();
}

// Called after a change to an atomic, which is made without the mutex. Taking and releasing the
// mutex first means that a thread holding it on its way into a wait is already asleep when the
// notification comes.
void CFakeDevice::Notify() {
    { std::lock_guard lock(m_mutex); }
    m_cv.notify_all();
}

// Polls a test's condition until it holds or the time is up. The condition is tested before the
// clock, so a timeout of 0 still gives it one chance.
bool CFakeDevice::WaitUntil(const std::function<bool()>& pred, long timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_mutex);
    while (true) {
        // The predicate runs unlocked so that it may call accessors such as CountRequests, which
        // take m_mutex themselves.
        lock.unlock();
        const bool ok = pred();
        lock.lock();
        if (ok)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // The wait is capped at 20 ms because a change can fall between the unlocked test and this
        // wait, and because some counters, such as m_streamed, change without a notification.
        // Either is then seen one round later.
        m_cv.wait_for(lock, std::chrono::milliseconds(20));
    }
}

// Serve calls this before Reply acts on the request. A test woken by the new entry can rely on any
// payload being stored, but not yet on the request's effect or its reply.
void CFakeDevice::RecordRequest(const FakeRequest& request) {
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    m_cv.notify_all();
}

// Returns a copy, so the test can walk it while the control thread goes on appending.
std::vector<FakeRequest> CFakeDevice::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t CFakeDevice::CountRequests(std::uint32_t command) const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_requests.begin(), m_requests.end(),
                                                  [&](const FakeRequest& r) { return r.command == command; }));
}

std::vector<int> CFakeDevice::PidList() const {
    std::lock_guard lock(m_mutex);
    return m_pidList;
}

// Lists the sections of one type that are still running, each with its record id. The caller must
// hold m_mutex, since the stopped ids are read here without locking; the pointers refer to
// sections owned by m_stream.
std::vector<std::pair<std::uint32_t, const FakeSection*>> CFakeDevice::SectionsOfType(int tableType) const {
    std::vector<std::pair<std::uint32_t, const FakeSection*>> out;
    std::uint32_t number = 0;
    for (const FakeSection& section : m_stream.Sections()) {
        if (section.tableType != tableType)
            continue;
        // The id has the type in the top byte and a running number from 1 below it: the second
        // section of type 3 is 0x03000002. Stopped sections are counted too, so the other ids
        // don't shift when one of them stops.
        const std::uint32_t id = static_cast<std::uint32_t>(tableType) << 24 | ++number;
        if (std::find(m_stoppedSections.begin(), m_stoppedSections.end(), id) == m_stoppedSections.end())
            out.emplace_back(id, &section);
    }
    return out;
}

std::vector<std::uint32_t> CFakeDevice::SectionRecordIds(int tableType) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint32_t> ids;
    for (const auto& entry : SectionsOfType(tableType))
        ids.push_back(entry.first);
    return ids;
}

// Takes a section out of later DEVCMD_SECTIONS replies. The client learns of it through the change
// counter (p1 = 42) and the event words (p1 = 40). An id should be passed once, as repeats are not
// filtered out and count as further changes.
void CFakeDevice::StopSection(std::uint32_t recordId) {
    {
        std::lock_guard lock(m_mutex);
        m_stoppedSections.push_back(recordId);
        // The event words form a ring indexed by the number of stops so far, so once it is full a
        // new id overwrites the oldest one.
        m_sectionEvents[m_stoppedSections.size() % m_sectionEvents.size()] = recordId;
        ++m_sectionChange;
    }
    m_cv.notify_all();
}

// Empty until a client has written a table, after that 18 values.
std::vector<float> CFakeDevice::WrittenTimeouts() const {
    std::lock_guard lock(m_mutex);
    return m_writtenTimeouts;
}

// Holds at most the first playoutKeep bytes received; m_playoutCount counts beyond that limit.
std::vector<std::uint8_t> CFakeDevice::PlayoutReceived() const {
    std::lock_guard lock(m_mutex);
    return m_playout;
}

// Gives the first n bytes a capture sends, for comparison with what the client received. With an
// offset of 10 and n = 100 it builds 110 bytes and drops the first 10, matching the start position
// that DataLoop uses. The min covers an empty unit, which yields no bytes to drop.
std::vector<std::uint8_t> CFakeDevice::SentCaptureStream(std::size_t n) const {
    std::vector<std::uint8_t> out = CaptureStream(n + m_config.captureOffset);
    out.erase(out.begin(), out.begin() + static_cast<long>(std::min(out.size(), m_config.captureOffset)));
    return out;
}

// Repeats the capture unit from its start up to n bytes: a unit of 188 bytes and n = 400 give 188
// + 188 + 24. It uses the unit as it stands now, whereas DataLoop takes its copy when a capture
// starts, so a filter set in between makes the two differ.
std::vector<std::uint8_t> CFakeDevice::CaptureStream(std::size_t n) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint8_t> out;
    // Without this return an empty unit would keep the loop below from ever reaching n.
    if (m_captureUnit.empty())
        return out;
    out.reserve(n);
    while (out.size() < n) {
        const std::size_t take = std::min(n - out.size(), m_captureUnit.size());
        out.insert(out.end(), m_captureUnit.begin(), m_captureUnit.begin() + static_cast<long>(take));
    }
    return out;
}

// Serves one control client at a time; the next is accepted after the current one has ended.
void CFakeDevice::ControlLoop() {
    while (!m_stop.load()) {
        CSocket client = m_controlListen.Accept(50);
        if (!client.IsOpen())
            continue;
        m_controlConnected = true;
        Notify();
        const bool keepServing = Serve(client);
        client.Shutdown();
        client.Close();
        m_controlConnected = false;
        // A capture does not outlive the control connection that enabled it, even if the client
        // left without disabling it.
        m_captureOn = false;
        Notify();
        if (!keepServing)
            break;
    }
}

// Handles one control connection: read a request and its payload, record it, build the reply, hold
// or spoil the reply if asked to, send it. Returns true when ControlLoop should accept another
// client.
bool CFakeDevice::Serve(CSocket& socket) {
    // Both flags start afresh for each connection, so a client that reconnects meets the
    // configured misbehaviour again, once.
    m_misbehaved = false;
    m_silent = false;
    auto stopping = [this] { return m_stop.load(); };
    std::uint8_t raw[DEVICE_REQUEST_BYTES];
    std::vector<std::uint8_t> out;
    for (;;) {
        const long rc = socket.RecvAll(raw, sizeof raw, -1, stopping);
        // Anything short of a whole request ends the connection. The result is false only when the
        // device is stopping, which also ends ControlLoop.
        if (rc != DEVICE_REQUEST_BYTES)
            return !m_stop.load();
        const FakeRequest request = DecodeRequest(raw);
        // Payloads that follow some requests.
        if (request.command == DEVCMD_TIMEOUTS && request.p1 == 0) {
            std::uint8_t table[TIMEOUT_TABLE_BYTES];
            if (socket.RecvAll(table, sizeof table, 2000, stopping) != TIMEOUT_TABLE_BYTES)
                return true;
            std::vector<float> values;
            for (int i = 0; i < 18; ++i) {
                const std::uint32_t bits = static_cast<std::uint32_t>(table[4 * i]) << 24 |
                                           static_cast<std::uint32_t>(table[4 * i + 1]) << 16 |
                                           static_cast<std::uint32_t>(table[4 * i + 2]) << 8 | table[4 * i + 3];
                float f;
                std::memcpy(&f, &bits, 4);
                values.push_back(f);
            }
            std::lock_guard lock(m_mutex);
            m_writtenTimeouts = values;
        }
        // Only this combination carries a PID list, p4 being its length in entries. It is the case
        // Reply treats as filter kind 2, and the list must be stored before Reply builds the
        // filtered unit.
        if (request.command == DEVCMD_CAPTURE_FILTER && request.p1 == 1 && request.p2 == 0 && request.p3 == 1) {
            // Two bytes per PID, with the count capped at 8192, the number of values a 13-bit PID
            // can take, so a bogus p4 cannot ask for a huge buffer.
            std::vector<std::uint8_t> pids(static_cast<std::size_t>(std::min<std::uint32_t>(request.p4, 8192)) * 2);
            if (!pids.empty() && socket.RecvAll(pids.data(), pids.size(), 2000, stopping) != static_cast<long>(pids.size()))
                return true;
            std::lock_guard lock(m_mutex);
            m_pidList.clear();
            // Entries are big-endian and only the low 13 bits are the PID: E1 00 becomes 0x0100.
            for (std::size_t i = 0; i + 1 < pids.size(); i += 2)
                m_pidList.push_back((pids[i] << 8 | pids[i + 1]) & 0x1FFF);
        }
        RecordRequest(request);
        if (request.command == DEVCMD_BYE)
            return true;
        out.clear();
        // Called even when the device has gone silent, because Reply also applies the request's
        // effects, such as enabling a capture.
        const bool hasReply = Reply(socket, request, out);
        if (m_silent || !hasReply)
            continue;
        {
            std::unique_lock lock(m_mutex);
            // A reply is held by command number or by predicate, whichever matches. The predicate
            // runs with m_mutex locked, so it must not call accessors that lock it.
            auto held = [&] {
                return (m_holdCommand != 0 && m_holdCommand == request.command) || (m_holdWhich && m_holdWhich(request));
            };
            if (held()) {
                // Tells the test that the request has arrived and its reply is waiting. The wait
                // ends when neither hold matches any more, or when the device stops.
                m_replyHeld = true;
                m_cv.notify_all();
                m_cv.wait(lock, [&] { return !held() || m_stop.load(); });
                m_replyHeld = false;
            }
        }
        // A misbehaveCommand of 0 means no particular command, and the first poll is chosen
        // instead.
        const bool target = m_config.misbehaveCommand ? request.command == m_config.misbehaveCommand
                                                      : IsPoll(request.command);
        if (!m_misbehaved && target) {
            switch (m_config.misbehave) {
            case FakeMisbehave::CloseMidReply:
                m_misbehaved = true;
                socket.SendAll(out.data(), out.size() / 2, 2000);
                return true;
            // Sends half of the reply and keeps the connection open, so the client waits for bytes
            // that don't come. Later requests are still read and recorded but not answered.
            case FakeMisbehave::ShortReply:
                m_misbehaved = true;
                m_silent = true;
                socket.SendAll(out.data(), out.size() / 2, 2000);
                continue;
            case FakeMisbehave::Silence:
                m_misbehaved = true;
                m_silent = true;
                continue;
            // The remaining kinds don't disturb the sending: they alter the content in Reply and
            // EitReply, or act on the data connection in DataLoop.
            default:
                break;
            }
        }
        if (socket.SendAll(out.data(), out.size(), 5000) != static_cast<long>(out.size()))
            return true;
    }
}

// Applies a request to the device state and appends its reply to out, which Serve has emptied.
// Returns false when nothing is to be sent. Versions from 816 on use a layout with packed half
// words and extra fields, so each size depends on newLayout.
bool CFakeDevice::Reply(CSocket& /*socket*/, const FakeRequest& q, std::vector<std::uint8_t>& out) {
    CReplyWriter w(out);
    const bool newLayout = m_config.version >= 816;
    const bool oversized = m_config.misbehave == FakeMisbehave::OversizedCounts;
    const auto& pids = m_stream.Pids();
    const auto& pcrs = m_stream.Pcrs();
    switch (q.command) {
    case DEVCMD_VERSION:
        w.u32(m_config.misbehave == FakeMisbehave::OldVersion ? 770 : m_config.version);
        // BadIdentity clears the low byte of the identity and leaves the rest as configured.
        w.u32(m_config.misbehave == FakeMisbehave::BadIdentity ? (m_config.identity & 0xFFFFFF00u) : m_config.identity);
        return true;
    case DEVCMD_INPUT:
        if (q.p1 == 1) {
            w.u32(m_config.currentInput);
            return true;
        }
        m_config.currentInput = q.p2;
        return false;
    case DEVCMD_STREAM_STATUS:
        w.u16(9);
        w.u16(0);
        w.u16(static_cast<std::uint32_t>(m_stream.PacketSize()));
        w.u8(1);
        w.u8(1);
        w.u32(m_stream.Bitrate());
        w.u32(0);
        w.u32(0);
        w.u32(0);
        return true;
    // In the OversizedTr101290 mode the replies alternate: the first is good, the second broken,
    // the third good again. Both kinds have the same 360 bytes, so only the values give the broken
    // one away.
    case DEVCMD_TR101290: {
        // A broken reply: more PIDs than a stream has, counters and a program state to match.
        const bool bogus = m_config.misbehave == FakeMisbehave::OversizedTr101290 && ++m_trReplies % 2 == 0;
        w.u16(10);
        w.u16(0);
        w.u16(bogus ? 9000 : static_cast<std::uint32_t>(pids.size()));
        w.u16(bogus ? 60 : static_cast<std::uint32_t>(pcrs.size()));
        w.u16(0);
        w.u16(bogus ? 3 : (m_stream.AllPmtsSeen() ? 7 : 1));
        for (int t = 0; t < 18; ++t)
            w.u32(bogus ? 7 : 0);  // time-outs
        for (int pass = 0; pass < 2; ++pass)
            for (int t = 1; t <= 18; ++t) {
                const double seconds = m_stream.TableInterval(t);
                if (newLayout) {
                    // Rounds to the nearest hundredth: 0.5 s gives 50, sent as 0x00330032 in the
                    // first pass (51 above 50) and as 0x00310032 in the second (49 above 50).
                    const int hundredths = static_cast<int>(seconds * 100 + 0.5);
                    // current | largest << 16, then average | smallest << 16
                    w.u32(pass == 0 ? Halves(hundredths, hundredths + 1) : Halves(hundredths, hundredths > 0 ? hundredths - 1 : 0));
                } else {
                    w.f32(static_cast<float>(seconds));
                }
            }
        for (int t = 0; t < 15 + 18; ++t)
            w.u32(bogus ? 3 : 0);  // table_id errors, short intervals
        return true;
    }
    case DEVCMD_PID_STATS: {
        // Each of these polls stands for one more pass through the file, so totals grow by a whole
        // file each time: with 1000 packets the third poll reports 3000. DEVCMD_PCR_STATS and
        // DEVCMD_RF_STATUS scale their counts by the same counter.
        ++m_polls;
        const std::uint32_t passes = m_polls;
        w.u32(static_cast<std::uint32_t>(m_stream.PacketCount()) * passes);
        const std::size_t total = m_stream.PacketCount();
        // The client chooses the number of records in p1 and gets exactly that many, padded with
        // empty ones. A record has 28 bytes, or 32 in the new layout, whether or not it holds a
        // PID.
        for (std::uint32_t i = 0; i < q.p1; ++i) {
            if (i < pids.size()) {
                const FakePid& p = pids[i];
                w.u16(0);
                w.u16(0);
                w.u16(oversized ? 30000 + i : i);  // slot
                w.u16(static_cast<std::uint32_t>(p.pid));
                w.u32(p.kind | (p.scrambled ? 0x200u : 0u));
                // A damaged PID's counters go up by one at every further poll.
                const std::uint32_t more = m_config.errorsEveryPoll ? passes - 1 : 0;
                // With errorsEveryPoll, a PID with 2 errors in the file reports 2, 3 and 4 at the
                // first three polls. One without errors stays at 0.
                w.u32(p.ccErrors + (p.ccErrors > 0 ? more : 0));
                w.u32(p.teiErrors + (p.teiErrors > 0 ? more : 0));
                w.f32(static_cast<float>(p.packets) / static_cast<float>(total));
                w.u32(p.packets * passes);
            } else {
                w.u16(0);
                w.u16(0);
                w.u16(0xFFFF);
                w.u16(0xFFFF);  // no such PID: the list ends here
                w.zeros(20);
            }
            if (newLayout)
                w.u32(0);
        }
        return true;
    }
    case DEVCMD_PCR_STATS:
        // Here p2 gives the number of records. Each has 36 bytes, and PID 0xFFFF marks the unused
        // ones, whose 30 zero bytes make up the same length.
        for (std::uint32_t i = 0; i < q.p2; ++i) {
            if (i < pcrs.size()) {
                const FakePcr& p = pcrs[i];
                std::int64_t sum = 0;
                int largest = 0, smallest = p.intervalsMs.empty() ? 0 : 1 << 14;
                for (int ms : p.intervalsMs) {
                    sum += ms;
                    largest = std::max(largest, ms);
                    smallest = std::min(smallest, ms);
                }
                const int avg = p.intervalsMs.empty() ? 0 : static_cast<int>(sum / static_cast<std::int64_t>(p.intervalsMs.size()));
                const int last = p.intervalsMs.empty() ? 0 : p.intervalsMs.back();
                w.u16(0);
                w.u16(0);
                w.u16(static_cast<std::uint32_t>(p.pid));
                w.u16(0);
                w.u32(p.count * m_polls);
                // The old layout has room for one value per word; the new one adds a second in the
                // high half. The fixed pair 120 and -80 also gives the client a negative half to
                // decode.
                w.u32(newLayout ? Halves(100, 250) : 100);
                w.u32(newLayout ? Halves(120, -80) : 120);
                w.u32(newLayout ? Halves(avg, largest) : static_cast<std::uint32_t>(avg));
                w.u32(newLayout ? Halves(last, smallest) : static_cast<std::uint32_t>(last));
                w.u32(0);
                w.u32(p.intervalErrors);
            } else {
                w.u16(0);
                w.u16(0);
                w.u16(0xFFFF);
                w.zeros(30);
            }
        }
        return true;
    case DEVCMD_PCR_GRAPH: {
        // A PID without a PCR still gets a reply of the full 504 bytes, with zero counts and zero
        // intervals.
        const auto it = std::find_if(pcrs.begin(), pcrs.end(), [&](const FakePcr& p) { return p.pid == static_cast<int>(q.p1); });
        w.u16(0);
        w.u16(0);
        w.u16(q.p1 & 0xFFFF);
        w.u16(0);
        w.u32(0);
        std::uint32_t intervalBins[11] = {};
        // Bins are 8 ms wide: 1 to 8 ms falls in bin 0, 40 ms in bin 4, and 81 ms or more in bin
        // 10. The clamp keeps long intervals inside the array.
        if (it != pcrs.end())
            for (int ms : it->intervalsMs)
                ++intervalBins[std::clamp((ms - 1) / 8, 0, 10)];
        // The first histogram puts the whole count in the middle one of its 11 bins.
        for (int b = 0; b < 11; ++b)
            w.u32(b == 5 && it != pcrs.end() ? it->count : 0);
        for (int b = 0; b < 11; ++b)
            w.u32(intervalBins[b]);
        w.u16(1);
        // The remainder keeps this number below 100, the length of both tables that follow: a
        // count of 250 gives 50. The oversized value of 5000 points far beyond them.
        w.u16(oversized ? 5000 : (it != pcrs.end() ? it->count % 100 : 0));
        // A sawtooth from -25 to 24, run through twice and sent as 16-bit two's complement.
        for (int k = 0; k < 100; ++k)
            w.u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(k % 50 - 25)));
        for (int k = 0; k < 100; ++k) {
            // The measured intervals are repeated as often as needed to fill the 100 entries.
            const int ms = it != pcrs.end() && !it->intervalsMs.empty() ? it->intervalsMs[k % it->intervalsMs.size()] : 0;
            w.u16(static_cast<std::uint16_t>(ms));
        }
        return true;
    }
    // The signal figures are constants. Only the first word, the packet count, the frequency and
    // the symbol rate depend on the stream or on an earlier DEVCMD_TUNER.
    case DEVCMD_RF_STATUS:
        w.u32(m_tuned ? 1 : 0);
        w.f32(32.5f);
        w.f32(30.25f);
        w.u16(0xFFFF);
        w.u16(0x0150);   // 80 dBuV, level flag 1
        w.u32(12);       // BER 12e-8
        w.u32(0);
        w.u32(35250);    // MER 35.25 dB
        w.u32(1500);     // EVM 1.5 %
        // One pass more than the PID polls so far, so the count is not stuck at 0 before the first
        // of them.
        w.u32(static_cast<std::uint32_t>(m_stream.PacketCount()) * (m_polls + 1));
        w.u32(3);
        w.u32(0);
        w.u32(m_frequency);
        w.u32(m_symbolRate * 1000);
        return true;
    case DEVCMD_CONSTELLATION: {
        w.u16(1);
        w.u16(oversized ? 60000 : 2048);
        int qam = m_config.constellationQam;
        // Without a configured value the constellation follows the tuner request: codes 1 to 5 in
        // the low four bits give 16, 32, 64, 128 and 256. An untuned device or another code gives
        // 256.
        if (qam == 0) {
            const std::uint32_t code = m_tuning & 0xF;
            qam = m_tuned && code >= 1 && code <= 5 ? 16 << (code - 1) : 256;
        }
        // Symbols placed by a fixed pseudo-random walk, with a little noise.
        std::uint32_t seed = 12345;
        // The seed starts over with each reply, so two replies for the same constellation are
        // identical.
        if (qam == 256) {
            // 16 levels a side.
            for (int k = 0; k < 2048; ++k) {
                seed = seed * 1103515245u + 12345u;
                // Level centres are 8, 24 and so on up to 248, with noise from -2 to +1. Read as
                // signed bytes, the upper eight levels become the negative ones: 248 is -8.
                const int i = static_cast<int>((seed >> 16) & 15) * 16 + 8 + static_cast<int>((seed >> 8) & 3) - 2;
                const int qv = static_cast<int>((seed >> 20) & 15) * 16 + 8 + static_cast<int>((seed >> 4) & 3) - 2;
                w.u16(static_cast<std::uint32_t>(i & 0xFF) << 8 | static_cast<std::uint32_t>(qv & 0xFF));
            }
            return true;
        }
        // Levels a side (32 and 128 are crosses: the corner squares left out)
        // spread evenly over the signed byte range.
        const int levels = qam == 16 ? 4 : qam == 32 ? 6 : qam == 64 ? 8 : 12;
        const int corner = qam == 32 ? 1 : qam == 128 ? 2 : 0;
        const int spacing = 256 / levels;
        // True for levels on the edge of a cross. A point is left out when both its coordinates
        // are outer: 6 x 6 less 4 corner points leaves 32, and 12 x 12 less 16 leaves 128. With
        // corner 0 it is false throughout, and the loop below draws once.
        auto outer = [&](int j) { return j < corner || j >= levels - corner; };
        for (int k = 0; k < 2048; ++k) {
            int a = 0, b = 0;
            do {
                seed = seed * 1103515245u + 12345u;
                a = static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(levels));
                b = static_cast<int>((seed >> 24) % static_cast<std::uint32_t>(levels));
            } while (outer(a) && outer(b));
            // Centres the levels around zero. With 4 levels the spacing is 64 and the centres are
            // -96, -32, 32 and 96; the noise again adds -2 to +1.
            const int i = (a - levels / 2) * spacing + spacing / 2 + static_cast<int>((seed >> 8) & 3) - 2;
            const int qv = (b - levels / 2) * spacing + spacing / 2 + static_cast<int>((seed >> 4) & 3) - 2;
            w.u16(static_cast<std::uint32_t>(i & 0xFF) << 8 | static_cast<std::uint32_t>(qv & 0xFF));
        }
        return true;
    }
    case DEVCMD_TIMEOUTS:
        // A write has no reply, and Serve has already stored its table.
        if (q.p1 != 1)
            return false;
        {
            std::vector<float> table;
            {
                std::lock_guard lock(m_mutex);
                table = m_writtenTimeouts;
            }
            for (int i = 0; i < 18; ++i)
                // A device set up with a PAT time-out of its own until told otherwise.
                w.f32(table.size() == 18 ? table[i] : (i == 0 ? 0.4f : kDefaultTimeouts[i]));
        }
        return true;
    case DEVCMD_SI_CAPTURE: {
        const auto& bytes = m_stream.Bytes();
        for (std::size_t i = 0; i < 2u * SI_CAPTURE_HALF_BYTES; ++i)
            out.push_back(bytes[i % bytes.size()]);
        return true;
    }
    case DEVCMD_CAPTURE_ENABLE:
        if (q.p1 == 1) {
            // The generation goes up before the flag is set, so DataLoop cannot see the capture on
            // while the number is still the old one. A quick off and on also counts as a new
            // capture this way.
            ++m_captureGeneration;
            m_captureOn = true;
        } else {
            m_captureOn = false;
        }
        Notify();
        return false;
    case DEVCMD_CAPTURE_FILTER:
        if (q.p1 == 1) {
            // Kind 1 is chosen by p2 = 1, kind 2 by p3 = 1 and uses the PID list, and kind 0
            // passes p3 on as its selector. p2 is tested first, so it wins when both are 1.
            const int kind = q.p2 == 1 ? 1 : (q.p3 == 1 ? 2 : 0);
            std::vector<int> list;
            {
                std::lock_guard lock(m_mutex);
                // The list is copied so that the filtering, which may go through the whole file,
                // runs without the mutex.
                list = m_pidList;
            }
            auto unit = m_stream.Filtered(kind, q.p3, list);
            {
                std::lock_guard lock(m_mutex);
                // A capture already running keeps the copy it started with; the new unit takes
                // effect at the next enable.
                m_captureUnit = std::move(unit);
            }
            m_filterKind = kind;
            m_pidPair = kind == 0 ? q.p3 : 0;
            m_filterOn = true;
        } else {
            // p1 = 2 ends the capture and leaves the filter flag alone; other values clear the
            // filter flag.
            if (q.p1 == 2)
                m_captureOn = false;
            else
                m_filterOn = false;
        }
        Notify();
        return false;
    case DEVCMD_PLAYOUT:
        m_playoutOn = q.p1 == 1;
        m_playoutRate = q.p2;
        Notify();
        return false;
    // Sends no reply. The values show up later in DEVCMD_RF_STATUS, and the low bits of p4 choose
    // the constellation.
    case DEVCMD_TUNER:
        m_tuned = true;
        m_frequency = q.p1;
        m_symbolRate = q.p2;
        m_tuning = q.p4;
        return false;
    case DEVCMD_SECTIONS: {
        // Held for the whole case, as SectionsOfType and the event words need it. A reply
        // therefore shows a stopped section either in full effect or not at all.
        std::lock_guard lock(m_mutex);
        if (q.p1 == 42) {
            w.u16(m_sectionChange);
        } else if (q.p1 == 40) {
            for (std::uint32_t word : m_sectionEvents)
                w.u32(word);
        } else if (q.p1 == 41) {
            for (int t = 1; t <= 14; ++t)
                w.u32(static_cast<std::uint32_t>(SectionsOfType(t).size()));
        } else if (q.p1 >= 1 && q.p1 <= 14) {
            const auto sections = SectionsOfType(static_cast<int>(q.p1));
            if (q.p2 == 0) {
                w.u16(static_cast<std::uint32_t>(q.p1));
                w.u16(0);
                w.u32(static_cast<std::uint32_t>(sections.size()));
                // Ids rise in list order, so the last entry has the highest one.
                w.u32(sections.empty() ? 0 : sections.back().first);
                w.u32(0);
                w.u32(0);
            } else {
                // Collected separately because the total byte count has to go out ahead of the
                // records.
                std::vector<std::uint8_t> records;
                CReplyWriter r(records);
                for (const auto& [id, section] : sections) {
                    // With p2 = 2 the client resumes from a known id, p3 itself included. Other
                    // non-zero values of p2 get the full list.
                    if (q.p2 == 2 && id < q.p3)
                        continue;
                    // Each record is a 7-byte header followed by the section: for PID 0x0100 and
                    // id 0x03000002 the header is 47 E1 00 03 00 00 02.
                    r.u8(0x47);
                    r.u16(0xE000u | static_cast<std::uint32_t>(section->pid));
                    r.u32(id);
                    records.insert(records.end(), section->bytes.begin(), section->bytes.end());
                }
                w.u32(static_cast<std::uint32_t>(records.size()));
                out.insert(out.end(), records.begin(), records.end());
            }
        } else {
            return false;
        }
        return true;
    }
    case DEVCMD_EIT_STORE:
        return EitReply(q, out);
    default:
        return false;  // requests without a reply
    }
}

// Serves one data client at a time, reading playout bytes and sending capture bytes in turn on a
// single thread. Neither direction may block, or the other would stall.
void CFakeDevice::DataLoop() {
    // Lives as long as the thread, not the connection, so after the forced close a client can
    // reconnect and stream without being cut off again.
    bool closedOnce = false;
    while (!m_stop.load()) {
        CSocket client = m_dataListen.Accept(50);
        if (!client.IsOpen())
            continue;
        m_dataConnected = true;
        Notify();
        // Starts at the current number with an empty unit, so a capture is streamed only if it is
        // enabled after this point. The data connection has to be up before the enable request.
        std::uint32_t generation = m_captureGeneration.load();
        std::size_t position = 0;
        std::uint64_t sentThisCapture = 0;
        auto captureStart = std::chrono::steady_clock::now();
        std::vector<std::uint8_t> unit;
        std::vector<std::uint8_t> inbox(65536);
        bool open = true;
        while (open && !m_stop.load()) {
            const bool streaming = m_captureOn.load();
            // Comparing generations rather than the on flag catches a capture that was stopped and
            // restarted between two rounds. The new one begins at the configured offset with fresh
            // pacing.
            if (streaming && generation != m_captureGeneration.load()) {
                generation = m_captureGeneration.load();
                std::lock_guard lock(m_mutex);
                unit = m_captureUnit;
                position = unit.empty() ? 0 : m_config.captureOffset % unit.size();
                sentThisCapture = 0;
                captureStart = std::chrono::steady_clock::now();
            }
            // POLLOUT is asked for only when there is something to stream, since an idle socket is
            // nearly always writable and poll would return at once each time. The 10 ms limit lets
            // the loop notice a stop or a new capture.
            pollfd p{client.Descriptor(), static_cast<short>(POLLIN | (streaming && !unit.empty() ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 10) < 0)
                break;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(client.Descriptor(), inbox.data(), inbox.size(), MSG_DONTWAIT);
                // Zero bytes means that the peer has closed. EAGAIN and EINTR are no errors here,
                // and the loop just tries again.
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    open = false;
                    break;
                }
                if (got > 0) {
                    m_playoutCount += static_cast<std::uint64_t>(got);
                    std::lock_guard lock(m_mutex);
                    // Keeps the start of the playout up to playoutKeep and discards the rest,
                    // while the count above includes all of it. The test on the size avoids an
                    // unsigned subtraction below zero.
                    const std::size_t room = m_config.playoutKeep > m_playout.size() ? m_config.playoutKeep - m_playout.size() : 0;
                    m_playout.insert(m_playout.end(), inbox.begin(), inbox.begin() + std::min<long>(got, static_cast<long>(room)));
                }
            }
            if ((p.revents & POLLOUT) && streaming && !unit.empty()) {
                // Stops at the end of the unit, so a send never spans the wrap; the next one
                // continues from the start.
                std::size_t chunk = std::min<std::size_t>(65536, unit.size() - position);
                if (m_config.streamRateBps > 0) {
                    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - captureStart).count();
                    // The byte budget since the capture began, less what has been sent. At
                    // 8,000,000 bit/s after 0.5 s it is 500,000 bytes, and with 450,000 sent the
                    // chunk is limited to 50,000. A rate of 0 skips the pacing.
                    const double allowed = elapsed * static_cast<double>(m_config.streamRateBps) / 8.0 - static_cast<double>(sentThisCapture);
                    chunk = std::min<std::size_t>(chunk, allowed > 0 ? static_cast<std::size_t>(allowed) : 0);
                }
                if (chunk > 0) {
                    // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise the
                    // SIGPIPE would by default end the whole test process.
                    const ssize_t sent = ::send(client.Descriptor(), unit.data() + position, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                        open = false;
                        break;
                    }
                    if (sent > 0) {
                        // Advances by what the socket really took, which can be less than the
                        // chunk, and wraps to 0 at the end of the unit.
                        position = (position + static_cast<std::size_t>(sent)) % unit.size();
                        sentThisCapture += static_cast<std::uint64_t>(sent);
                        m_streamed += static_cast<std::uint64_t>(sent);
                    }
                }
                // Closes the connection after more than 1 MiB of one capture, so the client loses
                // it in mid-stream.
                if (m_config.misbehave == FakeMisbehave::CloseData && !closedOnce && sentThisCapture > (1u << 20)) {
                    closedOnce = true;
                    open = false;
                }
            }
        }
        client.Shutdown();
        client.Close();
        m_dataConnected = false;
        Notify();
    }
}

// Sorts the EIT sections into transport stream, service, slot and section number, the same indexes
// that EitReply is asked with. It needs no lock because Start calls it before the threads exist.
// The entries point to sections in m_stream, which must stay unchanged while the device runs.
void CFakeDevice::BuildEitStore() {
    m_eit.clear();
    for (const FakeSection& section : m_stream.Sections()) {
        const auto& b = section.bytes;
        // An EIT section has 14 header bytes and a 4-byte CRC, so shorter ones can't be read at
        // the offsets below.
        if (section.tableType < 15 || b.size() < 18)
            continue;
        const std::uint8_t tableId = b[0];
        // Slot 0 is present/following, and slots 1 to 16 are the schedule tables. 0x50 and 0x60
        // both give 1, and 0x5F and 0x6F both give 16.
        const int slot = tableId <= 0x4F ? 0 : (tableId <= 0x5F ? tableId - 0x4F : tableId - 0x5F);
        const std::uint16_t sid = static_cast<std::uint16_t>(b[3] << 8 | b[4]);
        const std::uint16_t tsid = static_cast<std::uint16_t>(b[8] << 8 | b[9]);
        const std::uint16_t onid = static_cast<std::uint16_t>(b[10] << 8 | b[11]);
        auto ts = std::find_if(m_eit.begin(), m_eit.end(), [&](const FakeEitStream& t) { return t.tsid == tsid && t.onid == onid; });
        if (ts == m_eit.end()) {
            m_eit.push_back({tsid, onid, {}});
            // push_back may move the elements, so the iterator is taken again instead of being
            // reused. The same goes for the services below.
            ts = m_eit.end() - 1;
        }
        auto service = std::find_if(ts->services.begin(), ts->services.end(), [&](const FakeEitService& s) { return s.serviceId == sid; });
        if (service == ts->services.end()) {
            ts->services.push_back({});
            service = ts->services.end() - 1;
            service->serviceId = sid;
        }
        FakeEitSlot& place = service->slots[static_cast<std::size_t>(slot)];
        place.tableType = section.tableType;
        place.tableId = tableId;
        // Indexed by section number, so when a section repeats in the file the last copy is kept.
        place.sections[b[6]] = &section;
    }
}

// Makes a section look updated to a polling client. Calls for the same section share one entry:
// the version bumps add up, while the CRC error count is replaced. The stored bytes are not
// touched.
void CFakeDevice::ChangeEitSection(int c, int i, int slot, int j, std::uint8_t crcErrors) {
    std::lock_guard lock(m_mutex);
    for (EitChange& change : m_eitChanges)
        if (change.c == c && change.i == i && change.slot == slot && change.j == j) {
            ++change.versionBump;
            change.crcErrors = crcErrors;
            return;
        }
    m_eitChanges.push_back({c, i, slot, j, 1, crcErrors});
}

// Holds the replies to one command until ReleaseReplies; 0 stands for no command. A second call
// replaces the first, but a predicate set through the other overload stays active beside it.
void CFakeDevice::HoldReplies(std::uint32_t command) {
    std::lock_guard lock(m_mutex);
    m_holdCommand = command;
}

void CFakeDevice::HoldReplies(std::function<bool(const FakeRequest&)> which) {
    std::lock_guard lock(m_mutex);
    m_holdWhich = std::move(which);
}

// Lifts both kinds of hold and wakes the control thread, which then sends the waiting reply.
void CFakeDevice::ReleaseReplies() {
    {
        std::lock_guard lock(m_mutex);
        m_holdCommand = 0;
        m_holdWhich = nullptr;
    }
    m_cv.notify_all();
}

// The value of -1 means that no count has been taken yet. The next status query for this slot
// stores the count of that moment, and later queries repeat it.
void CFakeDevice::FreezeEitTransmissions(int c, int i, int slot, int j) {
    std::lock_guard lock(m_mutex);
    m_frozen.push_back({c, i, slot, j, -1});
}

// The caller must hold m_mutex and use the pointer only while holding it, because a new change may
// move the entries.
const CFakeDevice::EitChange* CFakeDevice::FindChange(int c, int i, int slot, int j) const {
    for (const EitChange& change : m_eitChanges)
        if (change.c == c && change.i == i && change.slot == slot && change.j == j)
            return &change;
    return nullptr;
}

// Adds up the version bumps of one service, or of all services of the stream when i is negative.
// The caller must hold m_mutex.
int CFakeDevice::Bumps(int c, int i) const {
    int n = 0;
    for (const EitChange& change : m_eitChanges)
        if (change.c == c && (i < 0 || change.i == i))
            n += change.versionBump;
    return n;
}

// Answers the EIT store queries, with p1 choosing the kind, p2 the stream and p3 the service. The
// mutex is held throughout because tests alter the changes and the frozen list meanwhile.
bool CFakeDevice::EitReply(const FakeRequest& q, std::vector<std::uint8_t>& out) {
    std::lock_guard lock(m_mutex);
    const int c = static_cast<int>(q.p2), i = static_cast<int>(q.p3);
    CReplyWriter w(out);
    // Indexes are compared unsigned before use. One out of range gives a null pointer, and the
    // cases below then reply in the usual form with zeros or empty marks.
    const FakeEitStream* ts = q.p2 < m_eit.size() ? &m_eit[q.p2] : nullptr;
    const FakeEitService* service = ts && q.p3 < ts->services.size() ? &ts->services[q.p3] : nullptr;
    switch (q.p1) {
    case 0:
        ++m_eitMirrors;
        if (m_config.misbehave == FakeMisbehave::OversizedCounts ||
            m_config.misbehave == FakeMisbehave::ManyTransportStreams) {
            // More transport streams than a store holds, each of them sent.
            const std::uint32_t many = m_config.misbehave == FakeMisbehave::OversizedCounts ? 500 : 101;
            w.u16(many);
            for (std::uint32_t t = 0; t < many; ++t) {
                w.u16(0x100 + t);
                w.u16(0x2000 + t);
            }
            return true;
        }
        w.u16(static_cast<std::uint32_t>(m_eit.size()));
        for (const FakeEitStream& t : m_eit) {
            w.u16(t.tsid);
            w.u16(t.onid);
        }
        return true;
    case 1:
        w.u16(ts ? static_cast<std::uint32_t>(ts->services.size()) : 0);
        w.u16(ts ? ts->tsid : 0);
        w.u16(ts ? ts->onid : 0);
        // A revision that starts at 1 and rises with each change in any service of the stream.
        // Case 6 gives the same for a single service, so a client can narrow down what changed.
        w.u32(1 + static_cast<std::uint32_t>(Bumps(c, -1)));
        return true;
    case 6:
        w.u32(1 + static_cast<std::uint32_t>(Bumps(c, i)));
        return true;
    case 2:
        w.u16(0);
        w.u16(service ? service->serviceId : 0);
        // One byte for each of the 17 slots, telling whether the file had a section for it.
        for (int slot = 0; slot < 17; ++slot)
            w.u8(service && service->slots[static_cast<std::size_t>(slot)].tableType ? 1 : 0);
        return true;
    case 3: {
        const FakeEitSlot* place = service && q.p4 < 17 ? &service->slots[q.p4] : nullptr;
        w.u16(place ? static_cast<std::uint32_t>(place->tableType) : 0);
        w.u16(0);
        w.u32(0);
        w.u8(place ? place->tableId : 0);
        const int slot = static_cast<int>(q.p4);
        for (int j = 0; j < 256; ++j) {
            const FakeSection* s = place ? place->sections[static_cast<std::size_t>(j)] : nullptr;
            const EitChange* change = FindChange(c, i, slot, j);
            const int bump = change ? change->versionBump : 0;
            // The version sits in bits 1 to 5 of byte 5 and wraps at 32: 0xC3 holds version 1, and
            // 31 bumps turn it into 0. A missing section is 0x80, which no 5-bit version can
            // equal.
            w.u8(s ? (((s->bytes[5] >> 1) & 0x1F) + bump) & 0x1F : 0x80);
        }
        // Transmissions go on while the device receives the stream (past
        // 255 the byte wraps); a frozen section's counter stands still.
        ++m_eitQueries;
        // Normally the count rises with each status query. For TransmissionWrap it rises with each
        // stream list query (p1 = 0) instead: the first gives 252, the fourth 255 and the fifth 0.
        const std::uint32_t counter =
            m_config.misbehave == FakeMisbehave::TransmissionWrap ? m_eitMirrors + 251 : m_eitQueries;
        for (int j = 0; j < 256; ++j) {
            int value = static_cast<int>(counter & 0xFF);
            for (FrozenSection& f : m_frozen)
                if (f.c == c && f.i == i && f.slot == slot && f.j == j) {
                    if (f.value < 0)
                        f.value = value;
                    value = f.value;
                }
            w.u8(static_cast<std::uint32_t>(value));
        }
        // The CRC error bytes exist only from version 816 on, making the reply 777 bytes long
        // instead of 521.
        if (m_config.version >= 816)
            for (int j = 0; j < 256; ++j) {
                const EitChange* change = FindChange(c, i, slot, j);
                w.u8(change ? change->crcErrors : 0);
            }
        return true;
    }
    case 5: {
        // p4 packs two indexes, the slot in the high half and the section number in the low half:
        // 0x00030002 asks for section 2 of slot 3.
        const std::uint32_t j = q.p4 & 0xFFFF, slot = q.p4 >> 16;
        const FakeSection* s = service && slot < 17 && j < 256 ? service->slots[slot].sections[j] : nullptr;
        // The length goes first, and a missing section is answered with length 0 and no bytes, so
        // the client is not left waiting.
        w.u16(s ? static_cast<std::uint32_t>(s->bytes.size()) : 0);
        if (s)
            out.insert(out.end(), s->bytes.begin(), s->bytes.end());
        return true;
    }
    default:
        return false;
    }
}
