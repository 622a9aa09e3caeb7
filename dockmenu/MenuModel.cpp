#include "MenuModel.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>

#include <string>

#include "LanguagesXmlParse.h"
#include "LinuxLanguageTools.h"
#include "ORNEXLanguageSettingsCache.h"
#include "RegularFile.h"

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

// The file's bytes: a built-in layout (":/..." from the program's
// resources) through Qt, anything else only when it is a regular file of at
// most the size cap, opened without blocking.
bool ReadLayoutFile(const QString& path, QByteArray& bytes) {
    if (path.startsWith(QLatin1Char(':'))) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > static_cast<qint64>(CMenuModel::kMaxFileBytes))
            return false;
        bytes = file.readAll();
        return true;
    }
    std::string content;
    if (!ReadRegularFile(QFile::encodeName(path).constData(), content, CMenuModel::kMaxFileBytes)) return false;
    bytes = QByteArray(content.data(), static_cast<int>(content.size()));
    return true;
}

// The text of the bytes as the XML parser would decode them: by a
// byte-order mark, else by the encoding the XML declaration names, else as
// UTF-8.
QString DecodeLayout(const QByteArray& bytes) {
    static const QRegularExpression declaration(
        QStringLiteral("^<\\?xml[^>]*\\sencoding\\s*=\\s*[\"']([A-Za-z][A-Za-z0-9._-]*)[\"']"));
    const QRegularExpressionMatch match = declaration.match(QString::fromLatin1(bytes.left(256)));
    QTextCodec* declared = match.hasMatch() ? QTextCodec::codecForName(match.captured(1).toLatin1()) : nullptr;
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, declared ? declared : QTextCodec::codecForName("UTF-8"));
    QString text = codec->toUnicode(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

bool IsXmlSpace(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The text with its document type blanked out when that declares nothing:
// "<!DOCTYPE", blanks, one name, optional blanks, ">", in the prolog (after
// the XML declaration, comments, processing instructions and blanks only).
// Anything else is left as it stands, for the shape scan to refuse: an
// internal subset, an external identifier, a second document type.
QString WithoutPlainDocumentType(const QString& text) {
    static const QRegularExpression plain(
        QStringLiteral("<!DOCTYPE[ \\t\\r\\n]+[^ \\t\\r\\n\\[\\]<>\"'%]+[ \\t\\r\\n]*>"));
    int at = 0;
    while (at < text.size()) {
        if (IsXmlSpace(text.at(at))) {
            ++at;
            continue;
        }
        const QStringRef rest = text.midRef(at);
        int end = -1;
        if (rest.startsWith(QLatin1String("<?"))) {
            end = text.indexOf(QLatin1String("?>"), at + 2);
            if (end >= 0) end += 2;
        } else if (rest.startsWith(QLatin1String("<!--"))) {
            end = text.indexOf(QLatin1String("-->"), at + 4);
            if (end >= 0) end += 3;
        } else {
            const QRegularExpressionMatch match = plain.match(text, at, QRegularExpression::NormalMatch,
                                                              QRegularExpression::AnchoredMatchOption);
            if (!match.hasMatch()) break;
            QString blanked = text;
            blanked.replace(at, match.capturedLength(), QString(match.capturedLength(), QLatin1Char(' ')));
            return blanked;
        }
        if (end < 0) break;
        at = end;
    }
    return text;
}

// Parses a whole file without namespace processing; false when it cannot be
// read, is refused by the bounds or is not well-formed XML.
bool ParseFile(const QString& path, QDomDocument& document) {
    QByteArray bytes;
    if (!ReadLayoutFile(path, bytes)) return false;
    const QString text = DecodeLayout(bytes);
    if (localisation::ScanXmlShape(WithoutPlainDocumentType(text).toStdString(), CMenuModel::kMaxDepth, true) !=
        localisation::XmlShape::Acceptable)
        return false;
    return document.setContent(text, false);
}

QString Translate(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return QCoreApplication::translate("QObject", utf8.constData());
}

}  // namespace

CMenuModel::CMenuModel(const QString& layoutFile) : m_qsLayoutFile(layoutFile) {}

CMenuModel::~CMenuModel() = default;

void CMenuModel::addTranslation(const QString& path, bool translate) {
    m_qsTranslationFile = path;
    m_bTranslate = translate;
}

bool CMenuModel::build() {
    m_translations.clear();
    if (m_bTranslate) {
        QDomDocument translations;
        if (ParseFile(m_qsTranslationFile, translations)) {
            // Only the first entry of a source text counts.
            const QDomElement root = translations.documentElement();
            for (QDomElement entry = root.firstChildElement(); !entry.isNull(); entry = entry.nextSiblingElement()) {
                const QString key = entry.attribute("str");
                if (!m_translations.contains(key)) m_translations.insert(key, entry);
            }
            CORNEXLanguageSettingsCache::GetInstance(CAtlString())->RefreshCurrentUILanguageCache();
            const DWORD languageId =
                CORNEXLanguageSettingsCache::GetInstance(CAtlString(L"ORNEX Board"))->GetCurrentUserLanguageID();
            m_qsLocale = QString(CLanguageTools::GetLocaleName(languageId));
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
    if (m_bTranslate && string.attribute("translate") == "true") {
        const auto entry = m_translations.constFind(text);
        if (entry != m_translations.constEnd()) {
            for (QDomElement translated = entry->firstChildElement(); !translated.isNull();
                 translated = translated.nextSiblingElement()) {
                if (translated.attribute("lang") == m_qsLocale) {
                    item.m_qsName = translated.text();
                    return;
                }
            }
        }
    }
    item.m_qsName = Translate(text);
}
