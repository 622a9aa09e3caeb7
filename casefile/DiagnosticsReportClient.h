// CDiagnosticsReportClient: gathers what the board service tells about each
// board (firmware versions and checksums, and for three models electrical
// measurements judged against fixed ranges) and writes one section per
// connected board into the report.
//
// The answers arrive on the SDK's incoming-queue thread. Every record is
// read and written under m_csRecords; the lock is never held across an SDK
// call, because the queue thread that delivers the replies a report waits
// for would then block on it.
//
// A run asks a silent service at most once: once one of its questions has
// waited out the service's silence (a handshake that never completed in
// time, or a request that ended without an answer), the run asks nothing
// more, and the report says "The Board Service Did Not Answer" where it
// would otherwise say that no board is connected. That state is the run's,
// read and written only on the thread that queries and writes the report.
#pragma once

#include "CAtlString.h"
#include "VXSDKEventHandlers.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CReportWriter;
class CVXSDK2Advanced;
class CVXSDK2Diag;

enum FIRMWARE_VERSIONS {
    FIRMWARE_APPLICATION_VERSION = 0,
    FIRMWARE_APPLICATION_CHECKSUM = 1,
    FIRMWARE_BOOTLOADER_VERSION = 2,
    FIRMWARE_BOOTLOADER_CHECKSUM = 3,
    FIRMWARE_MANUFACTURING_VERSION = 4,
    FIRMWARE_MANUFACTURING_CHECKSUM = 5,
    FIRMWARE_SLOTS = 6
};

enum TORMEL_TESTS { TORMEL_X_MINUS = 0, TORMEL_Y_MINUS = 1, TORMEL_Y_PLUS = 2, TORMEL_X_PLUS = 3,
                    TORMEL_YR_MINUS = 4, TORMEL_YR_PLUS = 5 };

// One board's answers.
struct CBoardDiagnosticsInfo {
    static const int kResultSlots = 14;
    CBoardDiagnosticsInfo();

    // Slots: 0 X-, 1 Y- (YL-), 2 Y+ (YL+), 3 X+, 4 YR-, 5 YR+ electrode,
    // 6 USB power, 7 PWR_IN, 8 VDD, 9 aspect-ratio text, 10 X, 11 Y (YL),
    // 12 YR sheet resistance, 13 board size.
    CAtlString m_results[kResultSlots];
    CAtlString m_firmware[FIRMWARE_SLOTS];
    int m_iAspect = 0;
    unsigned char m_bSplit = 0;
    // The board's model number, read on the querying thread so that the
    // queue-thread handlers need no SDK call of their own.
    int m_iModel = 0;
};

class CDiagnosticsReportClient : public CVXSDK2AdvancedEventHandler, public CVXSDK2DiagEventHandler {
public:
    CDiagnosticsReportClient();
    ~CDiagnosticsReportClient() override;

    // Starts the run: asks every board for its diagnostics and waits for
    // the answers.
    void QueryHardwareParameters();
    // Appends the board sections (and, when a question of the run went
    // unanswered, the section that says so) and the footer to the writer's
    // file.
    void PrepareReportFile(CReportWriter* writer);
    // A question of this run went unanswered: the service is there but
    // silent, and the run asks it nothing more.
    bool ServiceWentSilent() const { return m_bServiceSilent; }
    // Unregisters and destroys the SDK facades made by the query; main calls
    // it before returning so that no engine outlives the program's own code.
    // After a run that found the service silent it first ends the SDK's
    // waits (VXSDKShutdownAll), so the engine's last flush does not wait
    // for that silence again.
    void ReleaseSDK();

    void SetFirmwareInfo(int board, int slot, const CAtlString& text);

    void OnBoardCapabilities(int board, VXSDK_BOARD_CAPABILITIES capability, int value) override;
    void OnTavoFwVersions(int board, TAVO_TARGET target, unsigned char part, int high, int low) override;
    void OnTavoFwChecksums(int board, TAVO_TARGET target, unsigned char part, unsigned long checksum) override;
    void OnFirmwareChecksumsA(int board, TAVO_TARGET target, unsigned char part, char* text) override;
    void OnGetHardwareParameter(int board, _VXSDK_HARDWARE_PARAMETER parameter, double value) override;

    static CAtlString GetElectrodeVoltageReportString(int test, bool split);
    static CAtlString PrepareVoltageReport(float value, const CAtlString& name, float min, float max);
    static CAtlString PrepareResistanceReport(double value, const CAtlString& name, int min, int max);

    // A copy of a board's record (start values for a board without one).
    CBoardDiagnosticsInfo GetRecord(int board) const;

    // The numbers of the boards a cache holds, ascending. The facades answer
    // by board number only: a number the cache does not hold reads as status
    // 4 and model 0. Board numbers travel in the low 8 bits of a pointer id,
    // so 0 to 255 are walked, until as many boards were found as the cache
    // counts.
    static std::vector<int> CachedBoardNumbers(int count, const std::function<int(int)>& status,
                                               const std::function<int(int)>& model);

private:
    // Null for a board number without a record; call with the lock held.
    CBoardDiagnosticsInfo* RecordLocked(int board);
    // Writes one section per connected board (and its tests section); true
    // when it wrote one. Stops asking at the first unanswered question.
    bool WriteBoardSections(CReportWriter* writer);
    // Runs a blocking request of the run unless an earlier one went
    // unanswered; its status, or -2 (no answer) when it was not sent. A -2
    // marks the run silent.
    int Ask(const std::function<int()>& request);

    mutable std::mutex m_csRecords;
    // One record per board the cache held at query time, by board number.
    std::map<int, CBoardDiagnosticsInfo> m_records;
    int m_iVersionHigh = 0;
    int m_iVersionLow = 0;
    // A question of this run went unanswered (see the head of this file).
    bool m_bServiceSilent = false;
    std::unique_ptr<CVXSDK2Diag> m_pDiag;
    std::unique_ptr<CVXSDK2Advanced> m_pAdvanced;
};

// Big-endian readers of a byte buffer.
short GetShort(int position, const unsigned char* buffer);
int GetIntFromBuff(const unsigned char* buffer);
float GetFloat(int position, const unsigned char* buffer);
