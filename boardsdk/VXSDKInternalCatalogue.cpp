// The catalogue of incoming messages: for every message id the engine
// handles, one row naming the message class it decodes, the handler family
// it notifies and the event operation it calls with the decoded values. The
// dispatch table points at these rows; CVXSDKInternal::DispatchMessage is the
// one dispatcher that runs them.
//
// A row is made of steps. The usual step, On<Decoder, Family>(call), decodes
// the buffer into zero-initialised values and calls `call` with them on the
// family's SDK2 handler, then on each of its SDK3 handlers in list order; On2
// and On3 reach only one side, and a step given two calls uses the first for
// SDK2 and the second for SDK3. With<Decoder>(call) hands the values to the
// row itself, for the handlers that keep engine state or pick operations by
// a state, button or tool value. Rows whose texts travel in wide and narrow
// form run two steps: each decodes the same buffer again.
//
// Handlers never block: they may run on the thread that delivers replies,
// so none of them sends a blocking request.
#include <array>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "StringUtils.h"
#include "VXSDKInternal.h"
#include "VXSDKMessages.h"
#include "VariableData.h"

namespace {

// ---------------------------------------------------------------------------
// Values that own what they point to, so that a decoded value outlives the
// message it came from and converts to the pointer an operation takes.

// A byte buffer; null when empty.
class CHeldBytes {
public:
    void Resize(int length) { m_Bytes.assign(length > 0 ? static_cast<size_t>(length) : 0, 0); }
    unsigned char* Data() { return m_Bytes.empty() ? nullptr : m_Bytes.data(); }
    operator unsigned char*() { return Data(); }

private:
    std::vector<unsigned char> m_Bytes;
};

// A text copied from a message; null when the message held none.
template <class T>
class CHeldText {
public:
    void Set(const T* text) {
        m_bPresent = text != nullptr;
        m_Text = text ? text : std::basic_string<T>();
    }
    operator T*() { return m_bPresent ? &m_Text[0] : nullptr; }

private:
    bool m_bPresent = false;
    std::basic_string<T> m_Text;
};

// A zeroed buffer of N elements that a decoder copies a text into: the
// handlers get the whole buffer, as long as they are told it is.
template <class T, int N>
class CHeldBuffer {
public:
    T* Data() { return m_Buffer.data(); }
    operator T*() { return m_Buffer.data(); }

private:
    std::array<T, N> m_Buffer{};
};

// A text read out of a typed list (a new[] array); null when not read.
template <class T>
class CListText {
public:
    CListText() = default;
    CListText(const CListText&) = delete;
    CListText& operator=(const CListText&) = delete;
    ~CListText() { delete[] m_pText; }
    T** Out() { return &m_pText; }
    operator T*() { return m_pText; }

private:
    T* m_pText = nullptr;
};

// ---------------------------------------------------------------------------
// Decoders: each builds its message class with the id and placeholder
// content, decodes the buffer and takes the values out into `v` (which the
// caller zero-initialises). False when the buffer does not decode.

struct DEmpty {
    using Values = std::tuple<>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values&) {
        CEmptyMessage message(id);
        return message.Deserialize(buffer);
    }
};

struct DInt {
    using Values = std::tuple<int>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        CIntMessage message(id, 0);
        if (!message.Deserialize(buffer)) return false;
        std::get<0>(v) = message.GetInt();
        return true;
    }
};

struct DBool {
    using Values = std::tuple<bool>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        CBooleanMessage message(id, false);
        if (!message.Deserialize(buffer)) return false;
        std::get<0>(v) = message.GetBoolean();
        return true;
    }
};

struct DTwoInts {
    using Values = std::tuple<int, int>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        C2IntMessage message(id, 0, 0);
        if (!message.Deserialize(buffer)) return false;
        message.Get2IntData(&std::get<0>(v), &std::get<1>(v));
        return true;
    }
};

struct DThreeInts {
    using Values = std::tuple<int, int, int>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        C3IntMessage message(id, 0, 0, 0);
        if (!message.Deserialize(buffer)) return false;
        message.Get3IntData(&std::get<0>(v), &std::get<1>(v), &std::get<2>(v));
        return true;
    }
};

struct DFiveDoubles {
    using Values = std::tuple<double, double, double, double, double>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        C5DMessage message(id, 0, 0, 0, 0, 0);
        if (!message.Deserialize(buffer)) return false;
        std::apply([&](auto&... d) { message.Get5DData(&d...); }, v);
        return true;
    }
};

struct DIntBool {
    using Values = std::tuple<int, bool>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        C1i1bMessage message(id, 0, false);
        if (!message.Deserialize(buffer)) return false;
        message.Get1i1bData(&std::get<0>(v), &std::get<1>(v));
        return true;
    }
};

// N int32 values without a count (a variable-int message built with N
// placeholders).
template <size_t N>
struct DInts {
    using Values = std::array<int, N>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        CVariableIntMessage message(id, std::vector<int>(N, 0));
        if (!message.Deserialize(buffer)) return false;
        std::apply([&](auto&... i) { message.GetVariableIntData(static_cast<int>(N), &i...); }, v);
        return true;
    }
};

// Bytes, their length and two small values. The length is asked for first;
// with a length of 0 the two small values are not handed out and stay 0.
struct DBufferTwoBytes {
    using Values = std::tuple<CHeldBytes, int, unsigned char, unsigned char>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        CBuf2UCMessage message(id, nullptr, 0, 0, 0);
        if (!message.Deserialize(buffer)) return false;
        int& length = std::get<1>(v);
        message.GetBuf2UCData(nullptr, &length, nullptr, nullptr);
        std::get<0>(v).Resize(length);
        message.GetBuf2UCData(std::get<0>(v).Data(), &length, &std::get<2>(v), &std::get<3>(v));
        return true;
    }
};

// Two ints, bytes and their length; null bytes for a length of 0.
struct DTwoIntsBuffer {
    using Values = std::tuple<int, int, CHeldBytes, int>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        C2IBufMessage message(id, 0, 0, nullptr, 0);
        if (!message.Deserialize(buffer)) return false;
        int& length = std::get<3>(v);
        message.Get2IBufData(&std::get<0>(v), &std::get<1>(v), nullptr, &length);
        std::get<2>(v).Resize(length);
        message.Get2IBufData(&std::get<0>(v), &std::get<1>(v), std::get<2>(v).Data(), &length);
        return true;
    }
};

// One text, wide or narrow (the narrow copy of the decoded wide text);
// null for an empty one.
template <class T>
struct DText {
    using Values = std::tuple<CHeldText<T>>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        CStringMessage message(id, nullptr);
        if (!message.Deserialize(buffer)) return false;
        if constexpr (std::is_same<T, wchar_t>::value) {
            std::get<0>(v).Set(message.GetStringW());
        } else {
            std::get<0>(v).Set(message.GetStringA());
        }
        return true;
    }
};

// An int and a text, wide or narrow; null for an empty text.
template <class T>
struct DIntText {
    using Values = std::tuple<int, CHeldText<T>>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        C1i1StringMessage message(id, 0, nullptr);
        if (!message.Deserialize(buffer)) return false;
        std::get<0>(v) = message.GetInt1();
        if constexpr (std::is_same<T, wchar_t>::value) {
            std::get<1>(v).Set(message.GetStringW());
        } else {
            std::get<1>(v).Set(message.GetStringA());
        }
        return true;
    }
};

// Target, board and at most N - 1 characters of the text in a zeroed buffer
// of N elements, which the handlers get whole (the third int and the flag
// are read and not passed on).
template <class T, int N>
struct DTargetBoardText {
    using Values = std::tuple<int, int, CHeldBuffer<T, N>>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        C2i1bStringMessage message(id, 0, 0, 0, false, nullptr);
        if (!message.Deserialize(buffer)) return false;
        int unused = 0;
        bool flag = false;
        T* text = std::get<2>(v).Data();
        if constexpr (std::is_same<T, wchar_t>::value) {
            message.Get2i1bStringDataW(&std::get<0>(v), &std::get<1>(v), &unused, &flag, text, N);
        } else {
            message.Get2i1bStringDataA(&std::get<0>(v), &std::get<1>(v), &unused, &flag, text, N);
        }
        return true;
    }
};

// A tool record in wire order: board, type, colour, opacity, fill colour,
// fill opacity, width.
struct DTool {
    using Values = std::tuple<int, int, unsigned long, float, unsigned long, float, int>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        CToolMessage message(id, 0, 0, 0, 0, 0, 0, 0);
        if (!message.Deserialize(buffer)) return false;
        std::apply([&](auto&... x) { message.GetToolData(&x...); }, v);
        return true;
    }
};

struct DCameraTargetLists {
    using Values = std::tuple<int, std::vector<CVXSDKCameraTargetList>>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        CCameraTargetListsMessage message(id, 0, std::vector<CVXSDKCameraTargetList>());
        if (!message.Deserialize(buffer)) return false;
        std::get<0>(v) = message.GetBoardNumber();
        message.GetCameraTargetLists(std::get<1>(v));
        return true;
    }
};

struct DContacts {
    using Values = std::tuple<CVXSDKContactList>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        CMulitPointContactMessage message(id, CVXSDKContactList());
        if (!message.Deserialize(buffer)) return false;
        message.GetMulitPointContact(std::get<0>(v));
        return true;
    }
};

// The tag a typed-list value is read with, and where it is stored.
inline int TagOf(const int&) { return CVariableData::DATA_TYPE_INT32; }
inline int TagOf(const float&) { return CVariableData::DATA_TYPE_FLOAT; }
inline int TagOf(const double&) { return CVariableData::DATA_TYPE_DOUBLE; }
inline int TagOf(const CListText<char>&) { return CVariableData::DATA_TYPE_STRING_A; }
inline int TagOf(const CListText<wchar_t>&) { return CVariableData::DATA_TYPE_STRING_W; }
template <class T>
T* OutOf(T& value) {
    return &value;
}
template <class T>
T** OutOf(CListText<T>& text) {
    return text.Out();
}

// A typed list read with CVariableData::GetData. Its result is not
// consulted: a value that cannot be read (a shorter list, another tag)
// stays 0, or absent for a text.
template <class... T>
struct DList {
    using Values = std::tuple<T...>;
    static bool Decode(int id, MessageBufferIntf* buffer, Values& v) {
        CVariableDataAsyncMessage message(id, nullptr);
        if (!message.Deserialize(buffer)) return false;
        const CVariableData* data = message.GetVariableData();
        std::apply(
            [&](auto&... x) {
                std::apply([&](auto... args) { data->GetData(static_cast<int>(sizeof...(T)), args...); },
                           std::tuple_cat(std::make_tuple(TagOf(x), OutOf(x))...));
            },
            v);
        return true;
    }
};

// ---------------------------------------------------------------------------
// Small value helpers of the rows.

inline unsigned char LowByte(int value) { return static_cast<unsigned char>(value); }

// The handler class behind a pointer of a generic call.
template <class P>
using HandlerOf = std::remove_pointer_t<P>;

// Calls ops[state - first] when `state` selects one of `ops`.
template <class H, class Op, size_t N, class... A>
void CallByState(H* handler, int state, int first, const Op (&ops)[N], A&&... args) {
    // In 64 bits: any int32 may arrive as the state.
    const long long index = static_cast<long long>(state) - first;
    if (index >= 0 && index < static_cast<long long>(N)) (handler->*ops[index])(std::forward<A>(args)...);
}

}  // namespace

// ---------------------------------------------------------------------------

class CVXSDKCatalogue {
public:
    static const std::vector<SVXSDKCatalogueRow>& Rows();

private:
    using Step = std::function<void(CVXSDKInternal&, int, MessageBufferIntf*)>;

    // ---- families: the SDK2 handler and the SDK3 list of each ----
    struct Main {
        static CVXSDK2EventHandler*& Sdk2(CVXSDKInternal& e) { return e.m_pVXSDK2EventHandler; }
        static std::vector<CVXSDK3EventHandler*>& Sdk3(CVXSDKInternal& e) { return e.m_VXSDK3EventHandlers; }
    };
    struct Advanced {
        static CVXSDK2AdvancedEventHandler*& Sdk2(CVXSDKInternal& e) { return e.m_pVXSDK2AdvancedEventHandler; }
        static std::vector<CVXSDK3AdvancedEventHandler*>& Sdk3(CVXSDKInternal& e) {
            return e.m_VXSDK3AdvancedEventHandlers;
        }
    };
    struct BoardSettings {
        static CVXSDK2BoardSettingsEventHandler*& Sdk2(CVXSDKInternal& e) {
            return e.m_pVXSDK2BoardSettingsEventHandler;
        }
        static std::vector<CVXSDK3BoardSettingsEventHandler*>& Sdk3(CVXSDKInternal& e) {
            return e.m_VXSDK3BoardSettingsEventHandlers;
        }
    };
    struct Diag {
        static CVXSDK2DiagEventHandler*& Sdk2(CVXSDKInternal& e) { return e.m_pVXSDK2DiagEventHandler; }
        static std::vector<CVXSDK3DiagEventHandler*>& Sdk3(CVXSDKInternal& e) { return e.m_VXSDK3DiagEventHandlers; }
    };
    struct Test {
        static CVXSDK2TestEventHandler*& Sdk2(CVXSDKInternal& e) { return e.m_pVXSDK2TestEventHandler; }
        static std::vector<CVXSDK3TestEventHandler*>& Sdk3(CVXSDKInternal& e) { return e.m_VXSDK3TestEventHandlers; }
    };

    // ---- raising: the SDK2 handler, then the SDK3 list as it stood (a
    // handler may remove itself or another while it is called), each call
    // entered in the engine's record of calls in progress ----
    template <class F, class Call>
    static void Raise2(CVXSDKInternal& e, const Call& call) {
        e.m_HandlerCalls.Call(F::Sdk2(e), call);
    }
    template <class F, class Call>
    static void Raise3(CVXSDKInternal& e, const Call& call) {
        e.m_HandlerCalls.CallEach(F::Sdk3(e), call);
    }
    template <class F, class Call>
    static void Raise(CVXSDKInternal& e, const Call& call) {
        Raise2<F>(e, call);
        Raise3<F>(e, call);
    }

    // ---- steps ----
    // Decodes, then calls `call` (engine, values...).
    template <class D, class Call>
    static Step With(Call call) {
        return [call](CVXSDKInternal& e, int id, MessageBufferIntf* buffer) {
            typename D::Values values{};
            if (!D::Decode(id, buffer, values)) return;
            std::apply([&](auto&... v) { call(e, v...); }, values);
        };
    }
    // Decodes, then calls `call` (handler, values...) on the SDK2 handler and
    // every SDK3 handler of the family.
    template <class D, class F, class Call>
    static Step On(Call call) {
        return With<D>([call](CVXSDKInternal& e, auto&... v) { Raise<F>(e, [&](auto* h) { call(h, v...); }); });
    }
    // The same with one call for SDK2 and another for SDK3.
    template <class D, class F, class Call2, class Call3>
    static Step On(Call2 call2, Call3 call3) {
        return With<D>([call2, call3](CVXSDKInternal& e, auto&... v) {
            Raise2<F>(e, [&](auto* h) { call2(h, v...); });
            Raise3<F>(e, [&](auto* h) { call3(h, v...); });
        });
    }
    // Only the SDK2 handler, or only the SDK3 handlers.
    template <class D, class F, class Call>
    static Step On2(Call call) {
        return With<D>([call](CVXSDKInternal& e, auto&... v) { Raise2<F>(e, [&](auto* h) { call(h, v...); }); });
    }
    template <class D, class F, class Call>
    static Step On3(Call call) {
        return With<D>([call](CVXSDKInternal& e, auto&... v) { Raise3<F>(e, [&](auto* h) { call(h, v...); }); });
    }
    // A handler operation of the engine's own.
    static Step Member(void (CVXSDKInternal::*operation)(int, MessageBufferIntf*)) {
        return [operation](CVXSDKInternal& e, int id, MessageBufferIntf* buffer) { (e.*operation)(id, buffer); };
    }

    // A row runs its steps in order, for its own id only.
    template <class... S>
    static SVXSDKCatalogueRow Row(int id, const char* handler, S... steps) {
        return SVXSDKCatalogueRow{id, handler, [id, steps...](CVXSDKInternal& e, int messageId,
                                                              MessageBufferIntf* buffer) {
                                      if (messageId != id) return;
                                      (steps(e, messageId, buffer), ...);
                                  }};
    }

    // ---- handlers that keep engine state or choose by a value ----
    static void OnXY(CVXSDKInternal& e, int x, int y, int c3, int c4, int state);
    static void OnXYToWnd(CVXSDKInternal& e, int id, MessageBufferIntf* buffer);
    static void OnTool(CVXSDKInternal& e, int board, int type, unsigned long color, float opacity,
                       unsigned long fillColor, float fillOpacity, int width);
    static void OnButton(CVXSDKInternal& e, int value, int button);
    static void OnHardwareVersion(CVXSDKInternal& e, int target, int board, wchar_t* wide);
    static void OnToolChangeXML(CVXSDKInternal& e, int board, wchar_t* xml);
    static void OnBoardMute(CVXSDKInternal& e, int board, int muted);

    static std::vector<SVXSDKCatalogueRow> Build();
};

// ---------------------------------------------------------------------------
// The catalogue.

std::vector<SVXSDKCatalogueRow> CVXSDKCatalogue::Build() {
    using Wide = wchar_t;
    using Narrow = char;
    using WideItem = CListText<wchar_t>;
    using NarrowItem = CListText<char>;
    return {
        Row(10, "ProcessOnXY", With<DInts<5>>(&OnXY)),
        Row(11, "ProcessOnTool", With<DTool>(&OnTool)),
        Row(12, "ProcessOnButton", With<DTwoInts>(&OnButton)),
        Row(13, "ProcessOnXYNonProj", On<DInts<5>, Main>([](auto* h, int x, int y, int c3, int c4, int state) {
                using H = HandlerOf<decltype(h)>;
                CallByState(h, state, 1,
                            {&H::OnXYNonProjectedDown, &H::OnXYNonProjectedMove, &H::OnXYNonProjectedUp,
                             &H::OnXYNonProjectedHover},
                            x, y, c3, c4);
            })),
        Row(15, "ProcessBoardSettingsChange", Member(&CVXSDKInternal::ProcessBoardSettingsChange)),
        Row(20, "ProcessOnXMLAnnot", On<DText<Wide>, Main>([](auto* h, wchar_t* text) { h->OnXMLAnnotW(text); }),
            On<DText<Narrow>, Main>([](auto* h, char* text) { h->OnXMLAnnotA(text); })),
        Row(25, "ProcessToolChangeXML", With<DIntText<Wide>>(&OnToolChangeXML),
            On<DIntText<Narrow>, Main>([](auto* h, int board, char* xml) { h->OnXMLToolChangeA(board, xml); })),
        Row(57, "ProcessTavoTrackerData",
            On<DInts<4>, Advanced>(
                [](auto* h, int c1, int c2, int c3, int c4) {
                    h->OnTavoTrackerData(c1, LowByte(c2), LowByte(c3), LowByte(c4));
                },
                [](auto* h, int c1, int c2, int c3, int c4) {
                    h->OnTavoTrackerData(c1, c2 & 3, (c2 >> 2) & 3, (c2 >> 4) & 3, (c2 >> 6) & 3,
                                         static_cast<unsigned short>((LowByte(c3) << 8) | LowByte(c4)));
                })),
        Row(58, "ProcessTavoRawWidthHeight",
            On<DThreeInts, Advanced>([](auto* h, int a, int b, int c) { h->OnTavoRawWidthHeight(a, b, c); })),
        Row(59, "ProcessTavoAspectDelta",
            On<DFiveDoubles, Advanced>([](auto* h, double a, double b, double c, double d, double e) {
                h->OnTavoAspectRatioAndDeltaAngles(a, b, c, d, e);
            })),
        Row(61, "ProcessTavoFWFlashCompletedPercentage",
            On<DInt, Diag>([](auto* h, int v) { h->OnTavoFWFlashCompletedPercentage(v); })),
        Row(62, "ProcessTavoFWFlashTotalPercentage",
            On<DInt, Diag>([](auto* h, int v) { h->OnTavoFWFlashTotalPercentage(v); })),
        Row(63, "ProcessTavoFWFlashResult", On<DBool, Diag>([](auto* h, bool b) { h->OnTavoFWFlashResult(b); })),
        Row(66, "ProcessTavoDeviceTargetSector", On<DThreeInts, Diag>([](auto* h, int a, int b, int c) {
                h->OnTavoDeviceTargetSectorInProgress(a, b, c);
            })),
        Row(67, "ProcessTavoFWFlashWizardResult",
            On<DInt, Diag>([](auto* h, int v) { h->OnTavoFWFlashWizardResult(v); })),
        Row(69, "ProcessTavoViewData",
            On<DBufferTwoBytes, Diag>([](auto* h, unsigned char* bytes, int n, unsigned char a, unsigned char b) {
                h->OnTavoCameraPixels(bytes, n, a, b);
            })),
        Row(72, "ProcessRowDelay", On<DThreeInts, Diag>([](auto* h, int a, int b, int c) { h->OnRow_Delay(a, b, c); })),
        Row(73, "ProcessFrameDelay",
            On<DThreeInts, Diag>([](auto* h, int a, int b, int c) { h->OnFrame_Delay(a, b, c); })),
        Row(74, "ProcessStartCol", On<DThreeInts, Diag>([](auto* h, int a, int b, int c) { h->OnStart_Col(a, b, c); })),
        Row(75, "ProcessStartRow", On<DThreeInts, Diag>([](auto* h, int a, int b, int c) { h->OnStart_Row(a, b, c); })),
        Row(76, "ProcessAtodGain", On<DInts<4>, Diag>([](auto* h, int c1, int c2, int c3, int c4) {
                h->OnAtod_Gain(c1, LowByte(c2), LowByte(c3), LowByte(c4));
            })),
        Row(77, "ProcessIntegration",
            On<DThreeInts, Diag>([](auto* h, int a, int b, int c) { h->OnRow_Integration(a, b, c); })),
        Row(79, "ProcessErrorLogChanged", On<DEmpty, BoardSettings>([](auto* h) { h->OnErrorLogChanged(); })),
        Row(81, "ProcessTavoSerialNums",
            On<DTargetBoardText<Wide, 30>, Diag>([](auto* h, int target, int board, wchar_t* text) {
                h->OnTavoCamSerialNumsW(board, target, text, static_cast<int>(30 * sizeof(wchar_t)));
            }),
            On<DTargetBoardText<Narrow, 30>, Diag>([](auto* h, int target, int board, char* text) {
                h->OnTavoCamSerialNumsA(board, target, text, 30);
            })),
        Row(83, "ProcessTavoFWVersions",
            On<DInts<5>, Diag>(
                [](auto* h, int a, int b, int c, int d, int e) { h->OnTavoFwVersions(a, b, LowByte(c), d, e); },
                [](auto* h, int a, int b, int c, int d, int e) { h->OnFwVersions(a, b, LowByte(c), d, e); })),
        Row(85, "ProcessTavoFWChecksums", On<DInts<4>, Diag>([](auto* h, int a, int b, int c, int d) {
                h->OnTavoFwChecksums(a, b, LowByte(c), static_cast<unsigned long>(static_cast<unsigned int>(d)));
            })),
        Row(87, "ProcessTavoFWUpgradeInfo", On<DInts<4>, Diag>([](auto* h, int a, int b, int c, int d) {
                h->OnTavoFwUpgradeInfo(a, LowByte(b), c, d);
            })),
        Row(93, "ProcessOnXYRaw", On<DInts<5>, Advanced>([](auto* h, int x, int y, int c3, int c4, int state) {
                using H = HandlerOf<decltype(h)>;
                CallByState(h, state, 1, {&H::OnXYDownRaw, &H::OnXYMoveRaw, &H::OnXYUpRaw, &H::OnXYHoverRaw}, x, y,
                            c3, c4);
            })),
        Row(104, "ProcessTavoCalibrateGotoNextPt",
            On<DInt, BoardSettings>([](auto* h, int v) { h->OnTavoCalibrateGotoNextPt(v); })),
        Row(107, "ProcessTavoCameraEnumerationState",
            On<DInt, BoardSettings>([](auto* h, int v) { h->OnVXSDKCameraEnumerationState(v); })),
        Row(112, "ProcessTavo3CameraSupportMode",
            On<DTwoInts, BoardSettings>([](auto* h, int a, int b) { h->OnVXSDK3CameraSupportMode(a, b != 0); })),
        Row(113, "ProcessTavoFWFlashWizardFileName",
            On<DText<Wide>, Diag>([](auto* h, wchar_t* text) { h->OnTAVOFWFileNotFoundW(text); }),
            On<DText<Narrow>, Diag>([](auto* h, char* text) { h->OnTAVOFWFileNotFoundA(text); })),
        Row(117, "ProcessBringUpAcetate",
            On<DIntBool, BoardSettings>(
                [](auto* h, int v, bool flag) {
                    h->OnBringUpAcetate(flag, v & 0xFF);
                    h->OnBringUpAcetateOnBoardOrTile(flag, v & 0xFF, (v >> 8) & 0xFF);
                },
                [](auto* h, int v, bool flag) { h->OnBringUpAcetateOnBoardOrTile(flag, v & 0xFF, (v >> 8) & 0xFF); })),
        Row(118, "ProcessOnXYToWnd", Step(&OnXYToWnd)),
        Row(123, "ProcessTavoAllAliveCams", On<DBool, Diag>([](auto* h, bool b) { h->OnTavoAllCamsAlive(b); })),
        Row(126, "ProcessTavoCalibrationData",
            On<DBufferTwoBytes, Diag>([](auto* h, unsigned char* bytes, int n, unsigned char, unsigned char) {
                h->OnTavoCalibrationData(bytes, n);
            })),
        Row(129, "ProcessTavoMultiPointerMode",
            On<DTwoInts, Advanced>([](auto* h, int a, int b) { h->OnTavoMultiPointerMode(a, b != 0); })),
        Row(138, "ProcessDeviceCheckUpgrade",
            On<DTwoInts, Diag>([](auto* h, int a, int b) { h->OnDeviceCheckUpgrade(a, b); })),
        Row(140, "ProcessDeviceFlashPecntage", On<DInt, Diag>([](auto* h, int v) { h->OnDeviceFlashPercentage(v); })),
        Row(141, "ProcessDeviceFlashStep", On<DInt, Diag>([](auto* h, int v) { h->OnDeviceFlashStep(v); })),
        Row(142, "ProcessDeviceFlashError", On<DInt, Diag>([](auto* h, int v) { h->OnDeviceFlashError(v); })),
        Row(143, "ProcessBoardTest", On<DTwoInts, Test>([](auto* h, int a, int b) { h->OnBoardTestMsg(a, b); })),
        Row(147, "ProcessDeviceHardwareVerson", With<DTargetBoardText<Wide, 64>>(&OnHardwareVersion)),
        Row(160, "ProcessMouseStateChange", On<DInt, Advanced>([](auto* h, int v) { h->OnMouseStateChange(v); })),
        Row(162, "ProcessRawDataMessage",
            On2<DTwoIntsBuffer, Advanced>([](auto* h, int a, int b, unsigned char* bytes, int n) {
                h->OnRawDataFromController(a, b, bytes, n);
            }),
            On3<DTwoIntsBuffer, Diag>([](auto* h, int a, int b, unsigned char* bytes, int n) {
                h->OnRawDataFromController(a, b, bytes, n);
            })),
        Row(163, "ProcessBatteryStateUpdate",
            On<DTwoInts, BoardSettings>([](auto* h, int a, int b) { h->OnUpdateBatteryStatus(a, b); })),
        Row(167, "ProcessStylusTipStateUpdate",
            On<DTwoInts, BoardSettings>([](auto* h, int a, int b) { h->OnUpdateStylusTipStatus(a, b); })),
        Row(183, "ProcessRightClickBubble",
            On<DInts<2>, BoardSettings>([](auto* h, int a, int b) { h->OnRightClickBubble(a, b); })),
        Row(222, "ProcessReregisterWithServer", Member(&CVXSDKInternal::ProcessReregisterWithServer)),
        Row(226, "ProcessLorixStateUpdate",
            On<DTwoInts, BoardSettings>([](auto* h, int a, int b) { h->OnUpdateLorixStatus(a, b); })),
        Row(256, "ProcessBoardMute", With<DInts<2>>(&OnBoardMute)),
        Row(261, "ProcessPenTrayExists",
            On<DInts<2>, BoardSettings>([](auto* h, int a, int b) { h->OnPenTrayExists(a, b != 0); })),
        Row(264, "ProcessGetHardwareParameter",
            On<DList<int, int, double>, Diag>([](auto* h, int a, int b, double c) { h->OnGetHardwareParameter(a, b, c); })),
        Row(269, "ProcessBubbleNotification", On<DInts<4>, BoardSettings>([](auto* h, int a, int b, int c, int d) {
                h->OnBubbleNotification(a, b, c, d);
            })),
        Row(279, "ProcessGalvestBatteryStatus",
            On<DInts<3>, BoardSettings>([](auto* h, int a, int b, int c) { h->OnGalvestBatteryStatus(a, b, c); })),
        Row(285, "ProcessMultiPointContact", With<DContacts>([](CVXSDKInternal& e, CVXSDKContactList& contacts) {
                contacts.ConvertXYFromScreenToWindow();
                Raise<Advanced>(e, [&](auto* h) { h->OnMultiPointContact(contacts); });
            })),
        Row(296, "ProcessSendGestureEvent",
            With<DList<int, int, int, int, int, int, float, float>>(
                [](CVXSDKInternal& e, int state, int c2, int window, int type, int c5, int c6, float c7, float c8) {
                    CVXSDKWnd wnd(static_cast<unsigned long>(static_cast<unsigned int>(window)));
                    Raise<Advanced>(e, [&](auto* h) {
                        using H = HandlerOf<decltype(h)>;
                        CallByState(h, state, 0, {&H::OnGestureDown, &H::OnGestureMove, &H::OnGestureUp}, c2, wnd,
                                    type, c5, c6, c7, c8);
                    });
                })),
        Row(298, "ProcessTavoCameraPositions",
            On<DList<int, float, float, float, float>, Advanced>(
                [](auto* h, int a, float b, float c, float d, float e) { h->OnTavoCameraPositions(a, b, c, d, e); })),
        Row(302, "ProcessOnBoardCapabilities",
            On<DInts<3>, Advanced>([](auto* h, int a, int b, int c) { h->OnBoardCapabilities(a, b, c); })),
        Row(303, "ProcessFirmwareChecksums",
            On<DList<int, int, int, WideItem>, Diag>([](auto* h, int a, int b, int c, wchar_t* text) {
                if (text) h->OnFirmwareChecksumsW(a, b, LowByte(c), text);
            }),
            On<DList<int, int, int, NarrowItem>, Diag>([](auto* h, int a, int b, int c, char* text) {
                if (text) h->OnFirmwareChecksumsA(a, b, LowByte(c), text);
            })),
        Row(309, "ProcessOnQZCalibrationStarted",
            On<DInts<1>, BoardSettings>([](auto* h, int v) { h->OnQZCalibrationStarted(v); })),
        Row(310, "ProcessOnQZCalibrationCanceled",
            On<DInts<1>, BoardSettings>([](auto* h, int v) { h->OnQZCalibrationCanceled(v); })),
        Row(311, "ProcessOnQZCalibrationFinished",
            On<DInts<1>, BoardSettings>([](auto* h, int v) { h->OnQZCalibrationFinished(v); })),
        Row(312, "ProcessOnQZCalibrationStatus",
            On<DInts<3>, BoardSettings>([](auto* h, int a, int b, int c) { h->OnQZCalibrationStatus(a, b, c); })),
        Row(313, "ProcessOnQZCalibrationPointQuery",
            On<DList<int, int, int, float, float>, BoardSettings>(
                [](auto* h, int a, int b, int c, float d, float e) { h->OnQZCalibrationPointQuery(a, b, c, d, e); })),
        Row(314, "ProcessCalibrateTargetColorChange",
            On<DTwoInts, BoardSettings>([](auto* h, int a, int b) { h->OnCalibrateTargetColorChange(a, b); })),
        Row(315, "ProcessGetIntHardwareParameter", On<DList<int, int, int>, Diag>([](auto* h, int a, int b, int c) {
                h->OnGetIntHardwareParameter(a, b, static_cast<unsigned int>(c));
            })),
        Row(317, "ProcessTavoCalibrateError",
            On<DTwoInts, BoardSettings>([](auto* h, int a, int b) { h->OnTavoCalibrationError(a, b); })),
        Row(318, "ProcessTavoTrackerDataEx",
            On<DCameraTargetLists, Advanced>([](auto* h, int board, std::vector<CVXSDKCameraTargetList>& lists) {
                h->OnTavoTrackerDataEx(board, static_cast<int>(lists.size()), lists.empty() ? nullptr : lists.data());
            })),
        Row(324, "ProcessProximityStateChange",
            On<DTwoInts, Advanced>([](auto* h, int a, int b) { h->OnProximityStateChange(a, b); })),
        Row(325, "ProcessSendGestureExEvent",
            With<DList<int, int, int, int, int, int, float, float, int, int, int, int>>(
                [](CVXSDKInternal& e, int state, int c2, int window, int type, int c5, int c6, float c7, float c8,
                   int c9, int c10, int c11, int c12) {
                    CVXSDKWnd wnd(static_cast<unsigned long>(static_cast<unsigned int>(window)));
                    Raise<Advanced>(e, [&](auto* h) {
                        using H = HandlerOf<decltype(h)>;
                        CallByState(h, state, 0, {&H::OnGestureDownEx, &H::OnGestureMoveEx, &H::OnGestureUpEx}, c2,
                                    wnd, type, c5, c6, c7, c8, c9, c10, c11, c12);
                    });
                })),
        Row(332, "ProcessSendWindowState",
            On<DInts<4>, Advanced>([](auto* h, int state, int window, int flags, int c4) {
                h->OnWindowState(state, CVXSDKWnd(static_cast<unsigned long>(static_cast<unsigned int>(window))),
                                 flags, c4);
            })),
        Row(336, "ProcessOnVolume",
            On<DList<int, int, float>, BoardSettings>([](auto* h, int a, int b, float c) { h->OnVolume(a, b, c); })),
        Row(337, "ProcessOnMute",
            On<DInts<3>, BoardSettings>([](auto* h, int a, int b, int c) { h->OnMute(a, b, c != 0); })),
        Row(339, "ProcessOnCalligraphicInkDefault",
            On<DInt, BoardSettings>([](auto* h, int v) { h->OnCalligraphicInkDefault(v != 0); })),
        Row(348, "ProcessOnAttributionStateChange",
            On<DInt, Main>([](auto* h, int v) { h->OnAttributionStateChange(v); })),
        Row(350, "ProcessOnGetIsDeviceHIDOnly",
            On3<DTwoInts, Advanced>([](auto* h, int a, int b) { h->OnGetDeviceIsHIDOnly(a, b != 0); })),
        Row(360, "ProcessVDQScalerVersion", On<DInts<5>, Diag>([](auto* h, int a, int b, int c, int d, int e) {
                h->OnVDQScalerVersion(a, b, c, d, e);
            })),
    };
}

const std::vector<SVXSDKCatalogueRow>& CVXSDKCatalogue::Rows() {
    static const std::vector<SVXSDKCatalogueRow> rows = Build();
    return rows;
}

const std::vector<SVXSDKCatalogueRow>& CVXSDKInternal::Catalogue() { return CVXSDKCatalogue::Rows(); }

// ---------------------------------------------------------------------------
// Handlers that keep engine state or choose by a value.

// Projected input for the SDK2 main handler, in the primary window's client
// coordinates; hover is not reported here.
void CVXSDKCatalogue::OnXY(CVXSDKInternal& e, int x, int y, int c3, int c4, int state) {
    if (state < 1 || state > 3) return;
    e.GetPrimaryWnd().ScreenToClient(x, y);
    Raise2<Main>(e, [&](CVXSDK2EventHandler* h) {
        using H = CVXSDK2EventHandler;
        CallByState(h, state, 1, {&H::OnXYDown, &H::OnXYMove, &H::OnXYUp}, x, y, c3, c4);
    });
}

// Input aimed at a window: the engine names the target only while the
// events run.
void CVXSDKCatalogue::OnXYToWnd(CVXSDKInternal& e, int, MessageBufferIntf* buffer) {
    int x = 0, y = 0, c3 = 0, c4 = 0, state = 0;
    CVXSDKWnd target;
    if (!e.GetOnXYToWndMessageData(buffer, x, y, c3, c4, state, target)) return;
    e.SetXYDestinationWnd(target);
    target.ScreenToClient(x, y);
    Raise2<Main>(e, [&](CVXSDK2EventHandler* h) {
        using H = CVXSDK2EventHandler;
        CallByState(h, state, 1, {&H::OnXYDown, &H::OnXYMove, &H::OnXYUp, &H::OnXYHover}, x, y, c3, c4);
    });
    Raise3<Main>(e, [&](CVXSDK3EventHandler* h) {
        using H = CVXSDK3EventHandler;
        CallByState(h, state, 1, {&H::OnXYDown, &H::OnXYMove, &H::OnXYUp, &H::OnXYHover}, target, x, y, c3, c4);
    });
    e.SetXYDestinationWnd(CVXSDKWnd());
}

// Updates the board's tool record (or appends one), then names the tool.
void CVXSDKCatalogue::OnTool(CVXSDKInternal& e, int board, int type, unsigned long color, float opacity,
                             unsigned long fillColor, float fillOpacity, int width) {
    tagVXSDK_TOOL tool;
    tool.iBoardNumber = board;
    tool.iToolType = type;
    tool.ulColor = color;
    tool.fOpacity = opacity;
    tool.ulFillColor = fillColor;
    tool.fFillOpacity = fillOpacity;
    tool.iWidth = width;
    e.StoreTool(tool, true);
    Raise<Main>(e, [&](auto* h) {
        using H = HandlerOf<decltype(h)>;
        CallByState(h, type, 0, {&H::OnNoTool, &H::OnPen, &H::OnEraser, &H::OnRectangle, &H::OnLine, &H::OnCircle},
                    board);
    });
}

// Button codes: print, next, previous and clear for the SDK2 main handler;
// the mouse buttons and the keyboard for the SDK2 advanced handler; every
// code also as a pen-tray button, to the SDK2 advanced handler and every
// SDK3 main handler.
void CVXSDKCatalogue::OnButton(CVXSDKInternal& e, int value, int button) {
    Raise2<Main>(e, [&](CVXSDK2EventHandler* h) {
        using H = CVXSDK2EventHandler;
        CallByState(h, button, 1, {&H::OnPrint, &H::OnNext, &H::OnPrevious, &H::OnClear}, value);
    });
    Raise2<Advanced>(e, [&](CVXSDK2AdvancedEventHandler* h) {
        switch (button) {
            case 5: h->OnRightMouse(value); break;
            case 6: h->OnMiddleMouse(value); break;
            case 8: h->OnFloatMouse(value); break;
            case 9:
            case 24: h->OnKeyboard(value); break;
            default: break;
        }
        h->OnPenTrayButton(button, value);
    });
    Raise3<Main>(e, [&](CVXSDK3EventHandler* h) { h->OnPenTrayButton(button, value); });
}

// The hardware version in both forms: SDK2 first with its three
// operations, then the narrow form on every SDK3 handler, then the wide one.
void CVXSDKCatalogue::OnHardwareVersion(CVXSDKInternal& e, int target, int board, wchar_t* wide) {
    char* converted = nullptr;
    UnicodeToMultiByte(wide, converted);
    char empty[1] = {0};
    char* narrow = converted ? converted : empty;
    Raise2<Diag>(e, [&](CVXSDK2DiagEventHandler* h) {
        h->OnDeviceHardwareVersionA(target, narrow, static_cast<int>(strlen(narrow)));
        h->OnDeviceHardwareVersionWithBoardA(board, target, narrow);
        h->OnDeviceHardwareVersionWithBoardW(board, target, wide);
    });
    Raise3<Diag>(e, [&](CVXSDK3DiagEventHandler* h) { h->OnDeviceHardwareVersionWithBoardA(board, target, narrow); });
    Raise3<Diag>(e, [&](CVXSDK3DiagEventHandler* h) { h->OnDeviceHardwareVersionWithBoardW(board, target, wide); });
    delete[] converted;
}

// The wide pass of message 25: store the XML, then raise it.
void CVXSDKCatalogue::OnToolChangeXML(CVXSDKInternal& e, int board, wchar_t* xml) {
    e.AddToolXMLW(board, xml);
    Raise<Main>(e, [&](auto* h) { h->OnXMLToolChangeW(board, xml); });
}

// Mute: the pen-tray pad models also report a pad mute to SDK2. The model
// comes from the cache as it stands, never from a request.
void CVXSDKCatalogue::OnBoardMute(CVXSDKInternal& e, int board, int flag) {
    const bool muted = flag != 0;
    Raise2<BoardSettings>(e, [&](CVXSDK2BoardSettingsEventHandler* h) {
        if (CVXSDKInternal::IsPadModel(e.FindCachedBoardSettings(board).ucModelNumber)) h->OnFerrypadMute(board, muted);
        h->OnBoardMute(board, muted);
    });
    Raise3<BoardSettings>(e, [&](CVXSDK3BoardSettingsEventHandler* h) { h->OnBoardMute(board, muted); });
}
