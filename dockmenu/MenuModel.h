// The tray menu's model: the menu is not built in code but read from an XML
// menu layout file, with labels optionally taken from a layout translation
// file. CMenuModel reads both once and turns the layout into a flat list of
// CMenuItem entries and two style numbers that choose the tray pictures.
#pragma once

#include <QDomElement>
#include <QHash>
#include <QList>
#include <QString>

#include <cstddef>

// One menu entry.
struct CMenuItem {
    // TYPE_NONE: an item whose layout names no known action; it is shown and
    // does nothing when chosen.
    enum Type { TYPE_NONE = -1, TYPE_SEPARATOR = 0, TYPE_LAUNCHER = 1, TYPE_CUSTOM = 2, TYPE_SUBMENU = 3 };

    int m_eType = TYPE_SEPARATOR;
    QString m_qsName;              // the label, already translated
    QString m_qsInstallPathKey;    // key path; its last '\'-separated part names the value
    QString m_qsCommand;           // path below the install directory, or a command word
    QString m_qsExitCommand;       // stored, read by nothing
    QString m_qsExitMacCommand;    // stored, read by nothing
    QList<QString> m_lstMessagePost;  // window class, an unused value, message
    QList<QString> m_lstArguments;
    bool m_bInSubMenu = false;
};

class IMenuModel {
public:
    virtual ~IMenuModel() {}
    virtual void addTranslation(const QString& path, bool translate) = 0;
    virtual bool build() = 0;
    virtual int getIconStyle() const = 0;
    virtual int getSidebarStyle() const = 0;
    virtual QList<CMenuItem> getMenuItems() const = 0;
};

// Layout style names and the reader's element and word names (exact,
// case-sensitive).
extern const QString qsDrivers, qsJotpad, qsPalaverRoom, qsPVPE;
extern const QString qsMenu, qsItem, qsAction, qsString, qsArguments, qsArgument, qsCommand, qsInstallPathKey,
    qsExitCommand, qsExitMacCommand, qsSeparator, qsIconStyle, qsSidebarStyle, qsMessagePost, qsLauncher, qsCustom;

class CMenuModel : public IMenuModel {
public:
    // Bounds of both files: the settings name them, so they are read as
    // outside input. A file above the size cap, nested deeper than the depth
    // bound (the parser and the menu reader recurse per level) or carrying a
    // document type that declares something (an internal subset, where
    // entity definitions live, or an external identifier) reads as one that
    // cannot be parsed. A plain "<!DOCTYPE name>" declares nothing and is
    // read.
    static const size_t kMaxFileBytes = 1024 * 1024;
    static const int kMaxDepth = 64;

    explicit CMenuModel(const QString& layoutFile);
    CMenuModel(const CMenuModel&) = delete;
    CMenuModel& operator=(const CMenuModel&) = delete;
    ~CMenuModel() override;

    void addTranslation(const QString& path, bool translate) override;
    // Reads the translation file (when set) and the layout. True when the
    // layout was opened and parsed, even when it yields no items. A
    // translation file that cannot be read switches translation off.
    bool build() override;
    int getIconStyle() const override { return m_iIconStyle; }
    int getSidebarStyle() const override { return m_iSidebarStyle; }
    QList<CMenuItem> getMenuItems() const override { return m_lstMenuItems; }

private:
    void ReadMenuBody(const QDomElement& menu, bool inSubMenu);
    void ReadItem(const QDomElement& item, bool inSubMenu);
    void TranslateItem(const QDomElement& string, CMenuItem& item) const;

    QList<CMenuItem> m_lstMenuItems;
    int m_iIconStyle = 0;
    int m_iSidebarStyle = 0;
    QString m_qsLayoutFile;
    QString m_qsTranslationFile;
    // The first entry of the translation file for each source text, and the
    // user's locale code, both read once per build.
    QHash<QString, QDomElement> m_translations;
    QString m_qsLocale;
    bool m_bTranslate = false;
};
