#include "MenuModel.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>

#include "LinuxLanguageTools.h"
#include "ORNEXLanguageSettingsCache.h"

const QString qsDrivers = "drivers";
const QString qsJotpad = "jotpad";
const QString qsPalaverRoom = "business_server";
const QString qsPVPE = "business_client";

const QString qsMenu = "menu";
const QString qsItem = "item";
const QString qsAction = "action";
const QString qsString = "string";
const QString qsArguments = "arguments";
const QString qsArgument = "argument";
const QString qsCommand = "LINUXcommand";
const QString qsInstallPathKey = "installPathKey";
const QString qsExitCommand = "CustomExitCommand";
const QString qsExitMacCommand = "CustomExitMacCommand";
const QString qsSeparator = "separator";
const QString qsIconStyle = "iconStyle";
const QString qsSidebarStyle = "sidebarStyle";
const QString qsMessagePost = "messagePost";
const QString qsLauncher = "launcher";
const QString qsCustom = "custom";

namespace {

// The number of a style name; `other` for an unknown name.
int StyleNumber(const QString& text, int other) {
    if (text == qsDrivers) return 0;
    if (text == qsJotpad) return 1;
    if (text == qsPalaverRoom) return 2;
    if (text == qsPVPE) return 3;
    return other;
}

// The first element of that name among the descendants of root, in document
// order (root itself not included); null when there is none.
QDomElement FirstDescendant(const QDomElement& root, const QString& name) {
    return root.elementsByTagName(name).item(0).toElement();
}

// The texts of the `argument` children of an element, in order.
QList<QString> ArgumentTexts(const QDomElement& parent) {
    QList<QString> texts;
    for (QDomElement child = parent.firstChildElement(qsArgument); !child.isNull();
         child = child.nextSiblingElement(qsArgument))
        texts.append(child.text());
    return texts;
}

// Parses a whole file without namespace processing; false when it cannot be
// opened or is not well-formed XML.
bool ParseFile(const QString& path, QDomDocument& document) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    return document.setContent(&file, false);
}

QString Translate(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return QCoreApplication::translate("QObject", utf8.constData());
}

}  // namespace

CMenuModel::CMenuModel(const QString& layoutFile) : m_qsLayoutFile(layoutFile) {}

CMenuModel::~CMenuModel() { delete m_pTranslationRoot; }

void CMenuModel::addTranslation(const QString& path, bool translate) {
    m_qsTranslationFile = path;
    m_bTranslate = translate;
}

bool CMenuModel::build() {
    if (m_bTranslate) {
        QDomDocument translations;
        if (ParseFile(m_qsTranslationFile, translations)) {
            delete m_pTranslationRoot;
            m_pTranslationRoot = new QDomElement(translations.documentElement());
        } else {
            m_bTranslate = false;
        }
    }

    QDomDocument layout;
    if (!ParseFile(m_qsLayoutFile, layout)) return false;
    const QDomElement root = layout.documentElement();
    const QDomElement iconStyle = FirstDescendant(root, qsIconStyle);
    m_iIconStyle = iconStyle.isNull() ? 0 : StyleNumber(iconStyle.text(), 0);
    const QDomElement sidebarStyle = FirstDescendant(root, qsSidebarStyle);
    m_iSidebarStyle = sidebarStyle.isNull() ? 0 : StyleNumber(sidebarStyle.text(), 4);
    const QDomElement menu = FirstDescendant(root, qsMenu);
    if (!menu.isNull()) ReadMenuBody(menu, false);
    return true;
}

void CMenuModel::ReadMenuBody(const QDomElement& menu, bool inSubMenu) {
    for (QDomElement child = menu.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString name = child.tagName();
        if (name == qsItem) {
            ReadItem(child, inSubMenu);
        } else if (name == qsSeparator) {
            CMenuItem separator;
            separator.m_eType = CMenuItem::TYPE_SEPARATOR;
            separator.m_bInSubMenu = inSubMenu;
            m_lstMenuItems.append(separator);
        } else if (name == qsMenu) {
            CMenuItem submenu;
            submenu.m_eType = CMenuItem::TYPE_SUBMENU;
            const QDomElement label = FirstDescendant(child, qsString);
            if (!label.isNull()) TranslateItem(label, submenu);
            m_lstMenuItems.append(submenu);
            ReadMenuBody(child, true);
        }
    }
}

void CMenuModel::ReadItem(const QDomElement& element, bool inSubMenu) {
    CMenuItem item;
    // An item without a known action stays TYPE_NONE; the shipped layouts
    // always name one.
    item.m_eType = CMenuItem::TYPE_NONE;
    item.m_bInSubMenu = inSubMenu;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString name = child.tagName();
        if (name == qsAction) {
            if (child.text() == qsLauncher)
                item.m_eType = CMenuItem::TYPE_LAUNCHER;
            else if (child.text() == qsCustom)
                item.m_eType = CMenuItem::TYPE_CUSTOM;
        } else if (name == qsString) {
            TranslateItem(child, item);
        } else if (name == qsCommand) {
            item.m_qsCommand = child.text();
        } else if (name == qsInstallPathKey) {
            item.m_qsInstallPathKey = child.text();
        } else if (name == qsArguments) {
            item.m_lstArguments = ArgumentTexts(child);
        } else if (name == qsMessagePost) {
            const QDomNode first = child.firstChild();
            item.m_lstMessagePost = first.isElement() ? ArgumentTexts(first.toElement()) : QList<QString>();
        } else if (name == qsExitCommand) {
            item.m_qsExitCommand = child.text();
        } else if (name == qsExitMacCommand) {
            item.m_qsExitMacCommand = child.text();
        }
    }
    m_lstMenuItems.append(item);
}

void CMenuModel::TranslateItem(const QDomElement& string, CMenuItem& item) const {
    const QString text = string.text();
    if (!m_bTranslate || !m_pTranslationRoot) {
        item.m_qsName = Translate(text);
        return;
    }
    CORNEXLanguageSettingsCache::GetInstance(CAtlString())->RefreshCurrentUILanguageCache();
    const DWORD languageId = CORNEXLanguageSettingsCache::GetInstance(CAtlString(L"ORNEX Board"))->GetCurrentUserLanguageID();
    const QString locale = QString(CLanguageTools::GetLocaleName(languageId));

    if (string.attribute("translate") == "true") {
        for (QDomNode node = m_pTranslationRoot->firstChild(); !node.isNull(); node = node.nextSibling()) {
            const QDomElement entry = node.toElement();
            if (entry.isNull() || entry.attribute("str") != text) continue;
            for (QDomNode tr = entry.firstChild(); !tr.isNull(); tr = tr.nextSibling()) {
                const QDomElement translated = tr.toElement();
                if (!translated.isNull() && translated.attribute("lang") == locale) {
                    item.m_qsName = translated.text();
                    return;
                }
            }
            break;  // only the first entry of a key counts
        }
    }
    item.m_qsName = Translate(text);
}
