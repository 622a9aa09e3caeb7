// The engine's tool state: the tool record of each board, the XML tool texts
// kept per board or per pointer with their lookup rules, and the handler of
// the XML tool change (message 25). Both stores are guarded by m_csTools,
// which is never held while a handler runs.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "StringUtils.h"
#include "VXSDKInternal.h"
#include "VXSDKMessages.h"

namespace {


// Stored by GetXMLToolW under a board's key when neither the asked id nor its board has a text.
const wchar_t kNoTool[] = L"<no_tool />";

// The board a pointer id or board number names.
int BoardOf(int id) { return id & 0xFF; }

// Every stored text is made here with new[], which is why the stores release them with delete[].
// Null stays null.
wchar_t* CopyText(const wchar_t* text) {
    if (!text) return nullptr;
    const size_t length = StringLenW(text);
    wchar_t* copy = new wchar_t[length + 1];
    memcpy(copy, text, (length + 1) * sizeof(wchar_t));
    return copy;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tool records

tagVXSDK_TOOL CVXSDKInternal::FindVXSDKTool(int board) {
    // These defaults are returned when no record matches. The default record keeps the id as
    // passed, while the search uses its low byte: 0x0103 looks for board 3.
    tagVXSDK_TOOL tool;
    tool.fOpacity = 1.0f;
    tool.fFillOpacity = 0.0f;
    tool.iBoardNumber = board;
    tool.iToolType = 0;
    tool.iWidth = 1;
    CCriticalSectionProtectScope tools(&m_csTools);
    for (const tagVXSDK_TOOL& stored : m_Tools)
        if (stored.iBoardNumber == BoardOf(board)) tool = stored;
    return tool;
}

// With append false an unknown board is ignored, so a caller can update a record without creating
// one.
void CVXSDKInternal::StoreTool(const tagVXSDK_TOOL& tool, bool append) {
    CCriticalSectionProtectScope tools(&m_csTools);
    bool found = false;
    for (tagVXSDK_TOOL& stored : m_Tools) {
        if (stored.iBoardNumber != tool.iBoardNumber) continue;
        stored = tool;
        found = true;
    }
    if (!found && append) m_Tools.push_back(tool);
}

// ---------------------------------------------------------------------------
// XML tool texts

int CVXSDKInternal::GetPointerIDFromXML(const wchar_t* xml) {
    // Splits the text at spaces, equals signs and angle brackets and takes the first pointer_id
    // after tool_meta_data. For tool_meta_data pointer_id="258" the tokens are the two names and
    // the quoted number, so the result is 258. A text without one gives 0.
    char* narrow = nullptr;
    UnicodeToMultiByte(xml, narrow);
    if (!narrow) return 0;
    int result = 0;
    bool metaDataSeen = false;
    char* state = nullptr;
    for (char* token = strtok_r(narrow, " =<>", &state); token; token = strtok_r(nullptr, " =<>", &state)) {
        if (!metaDataSeen) {
            metaDataSeen = strcasecmp(token, "tool_meta_data") == 0;
            continue;
        }
        if (strcasecmp(token, "pointer_id") != 0) continue;
        const char* value = strtok_r(nullptr, " =<>", &state);
        int id = 0;
        // The value must start with a quote; an unquoted number leaves the result at 0.
        if (value && sscanf(value, "\"%d\"", &id) == 1) result = id;
        break;
    }
    delete[] narrow;
    return result;
}

int CVXSDKInternal::AddToolXMLW(int board, const wchar_t* xml) {
    const int pointer = GetPointerIDFromXML(xml);
    CCriticalSectionProtectScope tools(&m_csTools);
    int key = pointer;
    // A text without a positive pointer id belongs to the whole board.
    if (pointer < 1) {
        key = board;
        // A text for the whole board replaces the board's pointer texts.
        for (auto it = m_XMLTools.begin(); it != m_XMLTools.end();) {
            // With board 2, the text of pointer 258 (0x0102) goes because its low byte is 2; the
            // board's own entry stays to be replaced below.
            if (it->iKey != board && BoardOf(it->iKey) == board) {
                delete[] it->pszXML;
                it = m_XMLTools.erase(it);
            } else {
                ++it;
            }
        }
    }
    bool matched = false;
    for (_XML_TOOL& entry : m_XMLTools) {
        if (entry.iKey != key) continue;
        // A pointer that GetXMLToolW returned for this key ends its life here.
        delete[] entry.pszXML;
        entry.pszXML = CopyText(xml);
        matched = true;
    }
    if (!matched) m_XMLTools.push_back(_XML_TOOL{CopyText(xml), key});
    return 0;
}

int CVXSDKInternal::AddToolXMLA(int board, const char* xml) {
    wchar_t* wide = nullptr;
    MultiByteToUnicode(xml, wide);
    const int result = AddToolXMLW(board, wide);
    delete[] wide;
    return result;
}

// Looks for the id's own text, then its board's, then stores the placeholder. The result belongs
// to the store and must not be deleted. AddToolXMLW enters m_csTools again, so the lock must be
// recursive.
const wchar_t* CVXSDKInternal::GetXMLToolW(int id) {
    CCriticalSectionProtectScope tools(&m_csTools);
    for (const _XML_TOOL& entry : m_XMLTools) {
        if (entry.iKey != id) continue;
        if (entry.pszXML) return entry.pszXML;
        // An entry with a null text ends this search and falls back to the board.
        break;
    }
    for (const _XML_TOOL& entry : m_XMLTools) {
        if (entry.iKey != BoardOf(id)) continue;
        if (entry.pszXML) return entry.pszXML;
        break;
    }
    AddToolXMLW(BoardOf(id), kNoTool);
    for (const _XML_TOOL& entry : m_XMLTools)
        if (entry.iKey == BoardOf(id)) return entry.pszXML;
    return nullptr;
}

const char* CVXSDKInternal::GetXMLToolA(int id) {
    CCriticalSectionProtectScope tools(&m_csTools);
    // One narrow copy is cached for the whole engine, so each call invalidates the pointer
    // returned by the previous one, whatever its id.
    delete[] m_pszXMLToolA;
    m_pszXMLToolA = nullptr;
    if (const wchar_t* wide = GetXMLToolW(id)) UnicodeToMultiByte(wide, m_pszXMLToolA);
    return m_pszXMLToolA;
}

int CVXSDKInternal::GetXMLToolW(int id, CVXSDKStringT<wchar_t>& text) {
    // Held across lookup and Assign, so no other thread can free the stored text in between.
    CCriticalSectionProtectScope tools(&m_csTools);
    text.Assign(GetXMLToolW(id));
    return 0;
}

int CVXSDKInternal::GetXMLToolA(int id, CVXSDKStringT<char>& text) {
    char* narrow = nullptr;
    {
        CCriticalSectionProtectScope tools(&m_csTools);
        UnicodeToMultiByte(GetXMLToolW(id), narrow);
    }
    // The string object takes over the new[] buffer, so its old one is released first.
    delete[] text.m_pString;
    text.m_pString = narrow;
    return 0;
}

void CVXSDKInternal::ClearToolXMLList() {
    CCriticalSectionProtectScope tools(&m_csTools);
    for (_XML_TOOL& entry : m_XMLTools) delete[] entry.pszXML;
    m_XMLTools.clear();
}
