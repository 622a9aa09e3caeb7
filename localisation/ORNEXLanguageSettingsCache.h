// One application's user-interface language as the "Language Setup"
// settings give it, kept by a process-wide instance.
#pragma once

#include "CAtlMap.h"
#include "CAtlString.h"
#include "WinBase.h"

class IGUILang {
public:
    virtual ~IGUILang() {}
    virtual bool IsUIRightToLeft() const = 0;
    virtual void RefreshCurrentUILanguageCache() = 0;
    virtual bool IsCJKLanguage() const = 0;
    virtual DWORD GetCurrentUserLanguageID() = 0;
    virtual CAtlString GetCurrentUserLanguageLocaleCode() = 0;
};

class CORNEXLanguageSettingsCache : public IGUILang {
public:
    // The current instance. The first call creates it; a non-empty name that
    // differs from the current instance's name creates a new current
    // instance. Instances are never freed, so a pointer stays valid.
    static CORNEXLanguageSettingsCache* GetInstance(CAtlString applicationName);

    explicit CORNEXLanguageSettingsCache(CAtlString applicationName);
    ~CORNEXLanguageSettingsCache() override;

    void InitApplicationSettings(CAtlString applicationName);

    bool IsUIRightToLeft() const override { return m_bRightToLeft; }
    // Reads "LanguageID" and "HandwritingId" of the application's group; a
    // missing or unusable language id falls back to the system language id.
    void RefreshCurrentUILanguageCache() override;
    bool IsCJKLanguage() const override { return m_bCJK; }
    DWORD GetCurrentUserLanguageID() override { return m_dwLanguageID; }
    CAtlString GetCurrentUserLanguageLocaleCode() override;

    const CAtlString& GetApplicationName() const { return m_csApplicationName; }
    DWORD GetHandwritingLanguageID() const { return m_dwHandwritingID; }

private:
    CAtlMap<CAtlString, CAtlString> m_ApplicationKeys;
    CAtlString m_csApplicationName;
    DWORD m_dwLanguageID;
    DWORD m_dwHandwritingID;
    bool m_bRightToLeft;
    bool m_bCJK;
};
