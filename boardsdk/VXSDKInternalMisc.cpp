// Board strips, XML annotations, floating-point board settings, hardware
// parameters, volume and usage metrics, and the multi-touch event (message
// 285), whose contacts are handed on in their window's coordinates.
#include "StringUtils.h"
#include "VXSDKInternal.h"
#include "VXSDKTextCopies.h"
#include "VXSDKMessages.h"

namespace {

// The trailing numbers are the resulting message ids and hold for a base of 5, for example 5 + 114
// = 119. They are plain comments, so a change of the base would move the ids and leave these
// figures behind.
const int kBase = CMessageConstants::USER_MESSAGE_BASE_ID;
// A request and its reply are separate ids, handed over together when the request is built. The
// ids of the plain sends, such as 211 or 288, have no reply partner here.
const int MSG_TAVO_SYSTEM_TYPE = kBase + 114;               // 119
const int MSG_TAVO_SYSTEM_TYPE_REPLY = kBase + 115;         // 120
const int MSG_XML_ANNO = kBase + 202;                       // 207
const int MSG_XML_ANNO_REPLY = kBase + 203;                 // 208
const int MSG_SET_STRIP_DIMENSIONS = kBase + 206;           // 211
const int MSG_SET_STRIP_BUTTON_TYPE = kBase + 207;          // 212
const int MSG_GET_STRIP_DIMENSIONS = kBase + 208;           // 213
const int MSG_GET_STRIP_DIMENSIONS_REPLY = kBase + 209;     // 214
const int MSG_GET_STRIP_BUTTON_TYPE = kBase + 210;          // 215
const int MSG_GET_STRIP_BUTTON_TYPE_REPLY = kBase + 211;    // 216
const int MSG_SET_STRIP_BUTTON_PROPERTIES = kBase + 248;    // 253
const int MSG_GET_STRIP_BUTTON_PROPERTIES = kBase + 249;    // 254
const int MSG_GET_STRIP_BUTTON_PROPERTIES_REPLY = kBase + 250;  // 255
const int MSG_USAGE_METRIC = kBase + 260;                   // 265
const int MSG_USAGE_METRIC_REPLY = kBase + 261;             // 266
const int MSG_HARDWARE_PARAMETER = kBase + 276;             // 281
const int MSG_GET_DOUBLE_SETTING = kBase + 281;             // 286
const int MSG_GET_DOUBLE_SETTING_REPLY = kBase + 282;       // 287
const int MSG_SET_DOUBLE_SETTING = kBase + 283;             // 288
const int MSG_VOLUME = kBase + 329;                         // 334

// Each value in a CVariableData list is preceded by one of these tags, and the leading count is of
// values, not of arguments: a count of 2 is followed by four arguments. Count, tags and values
// have to be changed together.
const int I32 = CVariableData::DATA_TYPE_INT32;
const int DBL = CVariableData::DATA_TYPE_DOUBLE;
const int FLT = CVariableData::DATA_TYPE_FLOAT;
const int WSTR = CVariableData::DATA_TYPE_STRING_W;

}  // namespace

// ---------------------------------------------------------------------------
// Board strips

int CVXSDKInternal::SetBoardStripDimensionsW(int board, const wchar_t* strip, int a, int b, int c, int d, int e) {
    // The count of 7 covers board, strip and the five dimensions, which go out in the order a to
    // e.
    return SendVariableData(MSG_SET_STRIP_DIMENSIONS,
                            CVariableData(7, I32, board, WSTR, strip, I32, a, I32, b, I32, c, I32, d, I32, e));
}

// Converts the strip name and continues in the wide form. If there is no wide copy the result is
// -1 and nothing is sent. The copy is a local, so the pointer from Get() is good only until this
// method returns.
int CVXSDKInternal::SetBoardStripDimensionsA(int board, const char* strip, int a, int b, int c, int d, int e) {
    CWideCopy wide(strip);
    if (!wide.Get()) return -1;
    return SetBoardStripDimensionsW(board, wide.Get(), a, b, c, d, e);
}

int CVXSDKInternal::GetBoardStripDimensionsW(int board, const wchar_t* strip, int& a, int& b, int& c, int& d,
                                             int& e) {
    // The reply is read into locals first, so the caller's a to e keep their values when the
    // request fails, even if some items had already been filled in.
    int v[5] = {0, 0, 0, 0, 0};
    const int status = RequestVariableDataItems(
        MakeVariableDataRequest(MSG_GET_STRIP_DIMENSIONS, MSG_GET_STRIP_DIMENSIONS_REPLY,
                                CVariableData(2, I32, board, WSTR, strip)),
        5, I32, &v[0], I32, &v[1], I32, &v[2], I32, &v[3], I32, &v[4]);
    if (status != 0) return status;
    a = v[0];
    b = v[1];
    c = v[2];
    d = v[3];
    e = v[4];
    return 0;
}

int CVXSDKInternal::GetBoardStripDimensionsA(int board, const char* strip, int& a, int& b, int& c, int& d, int& e) {
    CWideCopy wide(strip);
    if (!wide.Get()) return -1;
    return GetBoardStripDimensionsW(board, wide.Get(), a, b, c, d, e);
}

// Common send for the button type and the button properties: both carry board, strip, button and a
// text, and only the message id tells them apart.
int CVXSDKInternal::SendStripButtonText(int messageId, int board, const wchar_t* strip, int button,
                                        const wchar_t* text) {
    return SendVariableData(messageId, CVariableData(4, I32, board, WSTR, strip, I32, button, WSTR, text));
}

// Common request for the button type and the button properties. The caller's text is replaced only
// on success; on failure it keeps its former string.
int CVXSDKInternal::RequestStripButtonText(int requestId, int replyId, int board, const wchar_t* strip, int button,
                                           CVXSDKStringT<wchar_t>& text) {
    wchar_t* received = nullptr;
    const int status = RequestVariableDataItems(
        MakeVariableDataRequest(requestId, replyId, CVariableData(3, I32, board, WSTR, strip, I32, button)), 1, WSTR,
        &received);
    // A failed request may or may not have stored a string. Since delete[] accepts null, one
    // release covers both cases.
    if (status != 0) {
        delete[] received;
        return status;
    }
    // The received array is handed over, not copied, so the former string has to be freed first or
    // it would leak. After this, text owns the array; a null one leaves text without a string.
    delete[] text.m_pString;
    text.m_pString = received;
    return 0;
}

int CVXSDKInternal::SetBoardStripButtonTypeW(int board, const wchar_t* strip, int button, const wchar_t* type) {
    return SendStripButtonText(MSG_SET_STRIP_BUTTON_TYPE, board, strip, button, type);
}

int CVXSDKInternal::SetBoardStripButtonTypeA(int board, const char* strip, int button, const char* type) {
    // Both texts are converted before anything is sent, so if either has no wide copy the result
    // is -1 and no message goes out.
    CWideCopy wideStrip(strip);
    CWideCopy wideType(type);
    if (!wideStrip.Get() || !wideType.Get()) return -1;
    return SetBoardStripButtonTypeW(board, wideStrip.Get(), button, wideType.Get());
}

int CVXSDKInternal::GetBoardStripButtonTypeW(int board, const wchar_t* strip, int button,
                                             CVXSDKStringT<wchar_t>& type) {
    return RequestStripButtonText(MSG_GET_STRIP_BUTTON_TYPE, MSG_GET_STRIP_BUTTON_TYPE_REPLY, board, strip, button,
                                  type);
}

int CVXSDKInternal::GetBoardStripButtonTypeA(int board, const char* strip, int button, CVXSDKStringT<char>& type) {
    CWideCopy wideStrip(strip);
    if (!wideStrip.Get()) return -1;
    CVXSDKStringT<wchar_t> wide;
    const int status = GetBoardStripButtonTypeW(board, wideStrip.Get(), button, wide);
    if (status != 0) return status;
    // A successful reply without a string is still a success: the null is passed on and 0
    // returned, which keeps it apart from the -1 of a failed conversion.
    if (!wide.m_pString) {
        type.Assign(nullptr);
        return 0;
    }
    // Here -1 means that the reply arrived but its text could not be stored in narrow form.
    return AssignNarrow(type, wide.m_pString) ? 0 : -1;
}

int CVXSDKInternal::SetBoardStripButtonPropertiesW(int board, const wchar_t* strip, int button,
                                                   const wchar_t* properties) {
    return SendStripButtonText(MSG_SET_STRIP_BUTTON_PROPERTIES, board, strip, button, properties);
}

// The narrow forms of the button properties are those of the button type
// (messages 212, 215 and 216), as the service has always been asked.
int CVXSDKInternal::SetBoardStripButtonPropertiesA(int board, const char* strip, int button, const char* properties) {
    return SetBoardStripButtonTypeA(board, strip, button, properties);
}

int CVXSDKInternal::GetBoardStripButtonPropertiesW(int board, const wchar_t* strip, int button,
                                                   CVXSDKStringT<wchar_t>& properties) {
    return RequestStripButtonText(MSG_GET_STRIP_BUTTON_PROPERTIES, MSG_GET_STRIP_BUTTON_PROPERTIES_REPLY, board, strip,
                                  button, properties);
}

int CVXSDKInternal::GetBoardStripButtonPropertiesA(int board, const char* strip, int button,
                                                   CVXSDKStringT<char>& properties) {
    return GetBoardStripButtonTypeA(board, strip, button, properties);
}

// ---------------------------------------------------------------------------
// System type, annotations, settings, hardware, volume, usage

int CVXSDKInternal::GetTavoSystemType(int board, int& type) {
    int value = 0;
    const int status = RequestVariableDataItems(
        MakeVariableDataRequest(MSG_TAVO_SYSTEM_TYPE, MSG_TAVO_SYSTEM_TYPE_REPLY, CVariableData(1, I32, board)), 1, I32,
        &value);
    if (status != 0) return status;
    type = value;
    return 0;
}

// Returns the reply's value, not a status. A reply of one integer, say 7, gives 7; a failed
// request, an empty reply or one with two integers gives 0. A caller therefore cannot tell a
// failure from a reply of 0.
int CVXSDKInternal::SendXMLAnnoW(unsigned int id, const wchar_t* xml) {
    std::vector<int> values;
    const int status = RequestInts(
        MakeVariableDataRequest(MSG_XML_ANNO, MSG_XML_ANNO_REPLY,
                                CVariableData(2, I32, static_cast<int>(id), WSTR, xml)),
        values);
    return status == 0 && values.size() == 1 ? values[0] : 0;
}

int CVXSDKInternal::SendXMLAnnoA(unsigned int id, const char* xml) {
    CWideCopy wide(xml);
    // Returns 0 here, unlike the -1 of the other narrow forms, because 0 is what the wide form
    // gives on failure.
    if (!wide.Get()) return 0;
    return SendXMLAnnoW(id, wide.Get());
}

// The setting goes before the board, in the parameters and in the message. The hardware and volume
// calls put the board first. The value is written only on success.
int CVXSDKInternal::GetBoardDoubleSetting(_VXSDK_GET_BOARD_DOUBLE_SETTING setting, int board, double& value) {
    double received = 0.0;
    const int status = RequestVariableDataItems(
        MakeVariableDataRequest(MSG_GET_DOUBLE_SETTING, MSG_GET_DOUBLE_SETTING_REPLY,
                                CVariableData(2, I32, setting, I32, board)),
        1, DBL, &received);
    if (status != 0) return status;
    value = received;
    return 0;
}

// No reply is requested, so the result is that of the send alone.
int CVXSDKInternal::SetBoardDoubleSetting(_VXSDK_SET_BOARD_DOUBLE_SETTING setting, int board, double value) {
    return SendVariableData(MSG_SET_DOUBLE_SETTING, CVariableData(3, I32, setting, I32, board, DBL, value));
}

int CVXSDKInternal::SetHardwareParameter(int board, _VXSDK_WRITABLE_HARDWARE_PARAMETER parameter, double value) {
    return SendVariableData(MSG_HARDWARE_PARAMETER, CVariableData(3, I32, board, I32, parameter, DBL, value));
}

int CVXSDKInternal::SetVolume(int board, _VXSDK_VOLUME_DEVICE device, float volume) {
    // The value is tagged as a float but passed as a double, the type a float is promoted to in a
    // C variable argument list.
    return SendVariableData(MSG_VOLUME, CVariableData(3, I32, board, I32, device, FLT, static_cast<double>(volume)));
}

// The metric is the only value sent, without a type tag and without a board. The reply is still
// read as one tagged double, and value stays unchanged on failure.
int CVXSDKInternal::GetUsageMetric(_VXSDK_USAGE_METRIC metric, double& value) {
    double received = 0.0;
    const int status = RequestVariableDataItems(
        MakeRequest<CVariableIntRequestMessage>(MSG_USAGE_METRIC, MSG_USAGE_METRIC_REPLY, 1, metric), 1, DBL,
        &received);
    if (status != 0) return status;
    value = received;
    return 0;
}
