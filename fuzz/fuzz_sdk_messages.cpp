// Fuzzes the content decoders of every board SDK message class, and the
// engine's incoming catalogue that decodes them.
//
// Input: byte 0 below 0x80 picks a class, byte 1 the number of placeholder
// values for the variable-int classes, the rest is the content. The fuzzer
// puts the header the receiver expects in front, decodes, and on success
// calls the accessors and checks that the message re-encodes to bytes that a
// fresh receiver decodes to the same bytes again.
//
// Byte 0 from 0x80 on: byte 1 picks a row of the catalogue, the rest is the
// content of a one-way message with that row's id, which an engine (without
// a service) dispatches to handlers of every family that read every argument
// they receive (texts, buffers and lists in full).
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <vector>

#include "FuzzBuffer.h"
#include "CatalogueRecorder.h"
#include "FuzzEnv.h"
#include "VXSDKInternal.h"
#include "VXSDKMessages.h"

namespace {

// The test reads the id back through GetMessageID, so the header it builds follows this value. 300
// is 0x012C and fills two different bytes of the header (00 00 01 2C).
const int kId = 300;

using Receiver = std::function<MessageIntf*(int placeholders)>;
using Reader = std::function<void(MessageIntf*)>;

// One message class under test. Both halves must name the same class, because `read` casts what
// `make` returned without a check.
struct Entry {
    Receiver make;
    Reader read;
};

// Unchecked downcast: it is valid only on a message made by the `make` of the same entry.
template <class T>
T* As(MessageIntf* m) {
    return static_cast<T*>(m);
}

// For classes whose entry calls no accessor; their content still goes through the decode and
// re-encode checks.
void ReadNothing(MessageIntf*) {}

// The position in the table is part of the input format: byte 0 modulo the number of entries
// selects the class. With the 31 entries here, byte 0x20 gives 32 % 31 = 1, the int message.
// Inserting, removing or adding an entry therefore changes which class a saved input reaches. Byte
// 0 stays below 0x80 on this path, so entries past the 128th would not be reached.
const std::vector<Entry>& Entries() {
    // Built on the first call and then reused, so that the std::function objects are not made anew
    // for each input.
    static const std::vector<Entry> entries = {
        {[](int) { return new CEmptyMessage(kId); }, ReadNothing},
        {[](int) { return new CIntMessage(kId, 0); }, [](MessageIntf* m) { As<CIntMessage>(m)->GetInt(); }},
        {[](int) { return new CBooleanMessage(kId, false); },
         [](MessageIntf* m) { As<CBooleanMessage>(m)->GetBoolean(); }},
        {[](int) { return new C3UCMessage(kId, 0, 0, 0); },
         [](MessageIntf* m) {
             unsigned char a, b, c;
             As<C3UCMessage>(m)->Get3UCData(&a, &b, &c);
         }},
        {[](int) { return new C2IntMessage(kId, 0, 0); },
         [](MessageIntf* m) {
             int a, b;
             As<C2IntMessage>(m)->Get2IntData(&a, &b);
         }},
        {[](int) { return new C3IntMessage(kId, 0, 0, 0); },
         [](MessageIntf* m) {
             int a, b, c;
             As<C3IntMessage>(m)->Get3IntData(&a, &b, &c);
         }},
        {[](int) { return new C5DMessage(kId, 0, 0, 0, 0, 0); },
         [](MessageIntf* m) {
             double v[5];
             As<C5DMessage>(m)->Get5DData(&v[0], &v[1], &v[2], &v[3], &v[4]);
         }},
        {[](int) { return new C1i1bMessage(kId, 0, false); },
         [](MessageIntf* m) {
             int a;
             bool b;
             As<C1i1bMessage>(m)->Get1i1bData(&a, &b);
         }},
        {[](int) { return new C2i1bStringMessage(kId, 0, 0, 0, false, nullptr); },
         [](MessageIntf* m) {
             int a, b, c;
             bool f;
             // The buffers are kept short, and their length is passed along, so that a longer
             // decoded text runs into the caller's limit in both the wide and the narrow accessor.
             wchar_t wide[8];
             char narrow[8];
             As<C2i1bStringMessage>(m)->Get2i1bStringDataW(&a, &b, &c, &f, wide, 8);
             As<C2i1bStringMessage>(m)->Get2i1bStringDataA(&a, &b, &c, &f, narrow, 8);
         }},
        {[](int) { return new C5i1uiMessage(kId, 0, 0, 0, 0, 0, 0); },
         [](MessageIntf* m) {
             int v[5];
             unsigned int w;
             As<C5i1uiMessage>(m)->Get5iHwndMessageData(&v[0], &v[1], &v[2], &v[3], &v[4], &w);
         }},
        {[](int) { return new CToolMessage(kId, 0, 0, 0, 0, 0, 0, 0); },
         [](MessageIntf* m) {
             int a, b, c;
             unsigned long d, e;
             float f, g;
             // The out arguments go by type, not by letter: two ints, then unsigned long, float,
             // unsigned long, float, and a last int.
             As<CToolMessage>(m)->GetToolData(&a, &b, &d, &f, &e, &g, &c);
         }},
        {[](int) { return new C1i1StringMessage(kId, 0, nullptr); },
         [](MessageIntf* m) {
             As<C1i1StringMessage>(m)->GetStringW();
             As<C1i1StringMessage>(m)->GetStringA();
         }},
        {[](int) { return new C2i1StringMessage(kId, 0, 0, nullptr); },
         [](MessageIntf* m) { As<C2i1StringMessage>(m)->GetStringA(); }},
        {[](int) { return new CStringMessage(kId, nullptr); },
         [](MessageIntf* m) { As<CStringMessage>(m)->GetStringA(); }},
        {[](int) { return new CFloatArrayMessage(kId, nullptr, 0); },
         [](MessageIntf* m) {
             CFloatArrayMessage* a = As<CFloatArrayMessage>(m);
             // The extra element keeps the vector non-empty when the message holds no floats, so
             // data() is a real address. The capacity passed on is the vector's full size: 3
             // floats give 4.
             std::vector<float> out(static_cast<size_t>(a->GetSize()) + 1);
             a->GetFloatArray(out.data(), static_cast<int>(out.size()));
         }},
        {[](int n) { return new CVariableIntMessage(kId, std::vector<int>(static_cast<size_t>(n))); },
         [](MessageIntf* m) {
             int a, b, c;
             // Three values are asked for whatever the message was made with. The placeholder
             // count runs from 0 to 7, so the accessor meets messages with fewer values than
             // pointers as well as with more.
             As<CVariableIntMessage>(m)->GetVariableIntData(3, &a, &b, &c);
         }},
        {[](int) { return new COrientDataMessage(kId, VXSDK_DISPLAY_INFO_W()); },
         [](MessageIntf* m) {
             const VXSDK_DISPLAY_INFO_W info = As<COrientDataMessage>(m)->GetOrientDataW();
             wchar_t name[32];
             info.GetDisplayNameW(name);
         }},
        {[](int) { return new CEdgeOrientPtsMessage(kId, 0, nullptr); },
         [](MessageIntf* m) {
             int board;
             CEdgeOrientPoints points;
             As<CEdgeOrientPtsMessage>(m)->GetEdgeOrientData(&board, &points);
             // Copying the decoded points and letting both objects go out of scope also exercises
             // the copy constructor and both destructors; storage freed twice would show up under
             // AddressSanitizer.
             CEdgeOrientPoints copy(points);
         }},
        {[](int) { return new CCameraTargetListsMessage(kId, 0, std::vector<CVXSDKCameraTargetList>()); },
         [](MessageIntf* m) {
             std::vector<CVXSDKCameraTargetList> lists;
             As<CCameraTargetListsMessage>(m)->GetCameraTargetLists(lists);
         }},
        {[](int) { return new CMulitPointContactMessage(kId, CVXSDKContactList()); },
         [](MessageIntf* m) {
             CVXSDKContactList list;
             As<CMulitPointContactMessage>(m)->GetMulitPointContact(list);
             // Runs on contacts straight from the input. DISPLAY was unset at start-up, so this
             // does not depend on a running X server.
             list.ConvertXYFromScreenToWindow();
         }},
        {[](int) { return new CBoardSettingsMessage(kId, nullptr); },
         [](MessageIntf* m) { As<CBoardSettingsMessage>(m)->GetData(); }},
        {[](int) { return new CBuf2UCMessage(kId, nullptr, 0, 0, 0); },
         [](MessageIntf* m) {
             int size = 0;
             // Two-step read: the call with a null buffer only fetches the size, which then sizes
             // the vector for the second call. The spare byte keeps data() a real address for
             // empty content and is not announced, since `size` is passed on unchanged.
             As<CBuf2UCMessage>(m)->GetBuf2UCData(nullptr, &size, nullptr, nullptr);
             std::vector<unsigned char> out(static_cast<size_t>(size) + 1);
             unsigned char a, b;
             As<CBuf2UCMessage>(m)->GetBuf2UCData(out.data(), &size, &a, &b);
         }},
        {[](int) { return new C2IBufMessage(kId, 0, 0, nullptr, 0); },
         [](MessageIntf* m) {
             int a, b, size = 0;
             // The same two-step read, but here both ints are fetched in the size query too.
             As<C2IBufMessage>(m)->Get2IBufData(&a, &b, nullptr, &size);
             std::vector<unsigned char> out(static_cast<size_t>(size) + 1);
             As<C2IBufMessage>(m)->Get2IBufData(&a, &b, out.data(), &size);
         }},
        {[](int) { return new CEmptyRequestMessage(kId, kId + 1); }, ReadNothing},
        {[](int) { return new CStringRequestMessage(kId, kId + 1, nullptr); },
         [](MessageIntf* m) { As<CStringRequestMessage>(m)->GetStringA(); }},
        {[](int n) { return new CVariableIntRequestMessage(kId, kId + 1, std::vector<int>(static_cast<size_t>(n))); },
         [](MessageIntf* m) {
             int a;
             As<CVariableIntRequestMessage>(m)->GetVariableIntData(1, &a);
         }},
        {[](int) { return new CEmptyResponseMessage(kId, 0); }, ReadNothing},
        {[](int) { return new CStringResponseMessage(kId, 0, nullptr); },
         [](MessageIntf* m) { As<CStringResponseMessage>(m)->GetStringA(); }},
        {[](int) { return new CIntArrayResponseMessage(kId, 0, nullptr, 0); },
         [](MessageIntf* m) {
             CIntArrayResponseMessage* a = As<CIntArrayResponseMessage>(m);
             std::vector<int> out(static_cast<size_t>(a->GetSize()) + 1);
             a->GetIntArray(out.data(), static_cast<int>(out.size()));
         }},
        {[](int n) { return new CVariableIntResponseMessage(kId, 0, std::vector<int>(static_cast<size_t>(n))); },
         [](MessageIntf* m) {
             int a, b;
             As<CVariableIntResponseMessage>(m)->GetVariableIntData(2, &a, &b);
         }},
        {[](int) { return new CBoardSettingsResponseMessage(kId, 0, nullptr); },
         [](MessageIntf* m) { As<CBoardSettingsResponseMessage>(m)->GetData(); }},
    };
    return entries;
}

// Encodes a message and copies the result out, because `data` points into a buffer that is
// released on return. It also checks that the size the message announces equals the bytes it
// wrote; the trap stops the process so that the fuzzer keeps the input.
std::vector<char> Bytes(MessageIntf* message) {
    CSmartPointer<MessageBufferIntf> buffer;
    message->Serialize(&buffer);
    char* data = nullptr;
    unsigned int size = 0;
    buffer->GetInternalBuffer(&data, &size);
    if (size != message->GetMessageSize()) __builtin_trap();
    return std::vector<char>(data, data + size);
}

using fuzzenv::Buffer;

// An engine without a service and a recorder of every family.
struct SCatalogueTarget {
    // Declared before the engine, so the recorders exist before it and, in reverse order of
    // destruction, would outlive it while it still has them registered.
    cataloguetest::CRecorderSet<> recorders;
    CVXSDKInternal engine{nullptr, 2};

    SCatalogueTarget() { recorders.RegisterWith(engine); }
};

// Made once at start-up and shared by all inputs. It is not deleted, but stays reachable through
// this pointer, so LeakSanitizer does not count it as a leak.
SCatalogueTarget* g_pCatalogue = nullptr;

// Needs at least two bytes, which the caller has checked. Nothing is compared afterwards: a
// failure shows as a crash or sanitizer report while the handlers read their arguments.
void DispatchToTheCatalogue(const uint8_t* data, size_t size) {
    const std::vector<SVXSDKCatalogueRow>& rows = CVXSDKInternal::Catalogue();
    // The selector is a single byte, so it reaches the first 256 rows at most.
    const int id = rows[data[1] % rows.size()].iId;
    // The id goes out high byte first, followed by the type byte. The content starts right after
    // these five bytes.
    std::vector<char> wire = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                              static_cast<char>(id), static_cast<char>(CMessageConstants::MESSAGE_TYPE_ASYNC)};
    wire.insert(wire.end(), data + 2, data + size);
    // The recorders live on from input to input; without this the log would keep growing over the
    // whole run.
    g_pCatalogue->recorders.log.clear();
    g_pCatalogue->engine.OnMessageReceived(Buffer(wire));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setlocale(LC_ALL, "C.UTF-8");
    // Contacts and XY input name windows; keep the fuzzer away from any X server.
    unsetenv("DISPLAY");
    // The engine looks for the service's port file in HOME: a private one,
    // without that file, so it never connects.
    fuzzenv::MakePrivateHome("fuzz-sdk-messages");
    // Comes last because the engine must be constructed with the private HOME and without DISPLAY.
    g_pCatalogue = new SCatalogueTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both selector bytes are read unconditionally below; the content itself may be empty.
    if (size < 2) return 0;
    if (data[0] >= 0x80) {
        DispatchToTheCatalogue(data, size);
        return 0;
    }
    const std::vector<Entry>& entries = Entries();
    const Entry& entry = entries[data[0] % entries.size()];
    // Gives 0 to 7. Factories of classes without a variable number of ints ignore it.
    const int placeholders = data[1] % 8;

    CSmartPointer<MessageIntf> receiver(entry.make(placeholders));
    std::vector<char> wire;
    const int id = receiver->GetMessageID();
    // Taken from the receiver itself, so that the id and type match and the fuzzed bytes get as
    // far as the content decoder.
    const char header[] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                           static_cast<char>(id), static_cast<char>(receiver->GetMessageType())};
    wire.insert(wire.end(), header, header + sizeof header);
    // The other message types have four more bytes between type and content, here fixed, so their
    // content starts at offset 9 instead of 5.
    if (receiver->GetMessageType() != CMessageConstants::MESSAGE_TYPE_ASYNC) wire.insert(wire.end(), {0, 0, 0, 1});
    wire.insert(wire.end(), data + 2, data + size);

    // Refusing malformed content is a normal outcome, not a failure.
    if (!receiver->Deserialize(Buffer(wire))) return 0;
    entry.read(receiver);
    // This is not compared with `wire`: the input need not be in the form the encoder writes. Only
    // the encoder's own output has to survive another round unchanged.
    const std::vector<char> once = Bytes(receiver);
    // The same placeholder count is used again, so that both receivers are set up for the same
    // number of values.
    CSmartPointer<MessageIntf> again(entry.make(placeholders));
    // A message must accept its own encoding, so a refusal here is a failure, unlike the one
    // above.
    if (!again->Deserialize(Buffer(once))) __builtin_trap();
    if (Bytes(again) != once) __builtin_trap();
    return 0;
}
