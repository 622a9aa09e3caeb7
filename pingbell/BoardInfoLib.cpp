/*
 * Reads board properties and settings through the board-settings facade and hands back plain
 * numbers, either straight from the service or through a pass object that remembers each answer. A
 * read by model first asks for the board's model number and uses that as the search key. With a
 * null facade the reads give a default record or 0.
 */
#include "BoardInfoLib.h"

#include "VXSDK2.h"

bool BI_SetSDK2Pointers(CVXSDK2*, CVXSDK2Advanced*, CVXSDK2BoardSettings*, CVXSDK2Diag*) { return true; }

_VXSDK_DEVICE_PROPERTY ReadDeviceProperty(CVXSDK2BoardSettings* settings, int searchType, int key, int property) {
    _VXSDK_DEVICE_PROPERTY value;
    if (!settings) return value;
    if (settings->VXSDKGetDeviceProperty(searchType, key, property, value) != 0) {
        // A failed call may still have set the text, so it is released here too, and a fresh
        // record drops half-filled numbers.
        delete[] value.pszValue;
        return _VXSDK_DEVICE_PROPERTY();
    }
    delete[] value.pszValue;
    // Without this the returned copy would carry a pointer to freed memory.
    value.pszValue = nullptr;
    return value;
}

_VXSDK_DEVICE_PROPERTY ReadModelProperty(CVXSDK2BoardSettings* settings, int board, int property) {
    if (!settings) return _VXSDK_DEVICE_PROPERTY();
    return ReadDeviceProperty(settings, kSearchByModel, settings->VXSDKGetBoardModelNumber(board), property);
}

_VXSDK_DEVICE_PROPERTY CBoardQueryPass::DeviceProperty(int searchType, int key, int property) {
    const auto id = std::make_tuple(searchType, key, property);
    const auto known = m_Properties.find(id);
    if (known != m_Properties.end()) return known->second;
    // The text is released already, so the copies hold numbers only.
    const _VXSDK_DEVICE_PROPERTY value = ReadDeviceProperty(m_pSettings, searchType, key, property);
    m_Properties.emplace(id, value);
    return value;
}

unsigned int CBoardQueryPass::IntSetting(int setting, int board) {
    const auto id = std::make_pair(setting, board);
    const auto known = m_IntSettings.find(id);
    if (known != m_IntSettings.end()) return known->second;
    const unsigned int value = m_pSettings ? m_pSettings->VXSDKGetBoardIntSetting(setting, board) : 0;
    m_IntSettings.emplace(id, value);
    return value;
}
