// Fuzzes the tray menu's layout reader (CMenuModel): the input's bytes up to
// its first NUL are written as the layout file, those after it (when there
// is a NUL) as the layout translation file, and the model is built from the
// two as the tray program builds it from "CustomLayout" and
// "CustomLayoutTranslation". The user's language is French, listed in a
// private "languages.xml", so translated labels are looked up.
//
// Inputs may be larger than the file size cap, so that the cap and the depth
// bound are both reached.
//
// Oracles: no crash or sanitizer report; a layout above the size cap is
// refused, and so is one that a plain streaming reading (QXmlStreamReader)
// finds nested deeper than the depth bound or carrying a document type that
// declares something (an internal subset, entity or notation declarations,
// an external identifier) or more than one document type; a refused layout
// gives no items; a built layout has both style numbers
// in their ranges, no more items than it has start tags, and every item is
// well formed: a known type, a separator or submenu carries no command,
// key, arguments, message or exit command, a separator no label, and the
// first item is never inside a submenu; the items are, kind for kind and with
// their in-submenu marks, what the streaming reading of the layout finds,
// whenever that reader finds the text well formed too;
// building the same files again gives the same model.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QXmlStreamReader>

#include "FuzzEnv.h"
#include "MenuModel.h"

namespace {

// Somewhat above the file size cap of the reader.
const size_t kMaxInput = CMenuModel::kMaxFileBytes + 4096;

std::string g_layoutFile;
std::string g_translationFile;

bool SameItem(const CMenuItem& a, const CMenuItem& b) {
    return a.m_eType == b.m_eType && a.m_qsName == b.m_qsName && a.m_qsInstallPathKey == b.m_qsInstallPathKey &&
           a.m_qsCommand == b.m_qsCommand && a.m_qsExitCommand == b.m_qsExitCommand &&
           a.m_qsExitMacCommand == b.m_qsExitMacCommand && a.m_lstMessagePost == b.m_lstMessagePost &&
           a.m_lstArguments == b.m_lstArguments && a.m_bInSubMenu == b.m_bInSubMenu;
}

void CheckItem(const CMenuItem& item) {
    switch (item.m_eType) {
    case CMenuItem::TYPE_SEPARATOR:
        if (!item.m_qsName.isEmpty()) fuzzenv::Fail("a separator with a label");
        [[fallthrough]];
    case CMenuItem::TYPE_SUBMENU:
        if (!item.m_qsCommand.isEmpty() || !item.m_qsInstallPathKey.isEmpty() || !item.m_lstArguments.isEmpty() ||
            !item.m_lstMessagePost.isEmpty() || !item.m_qsExitCommand.isEmpty() || !item.m_qsExitMacCommand.isEmpty())
            fuzzenv::Fail("a separator or submenu that carries a command");
        break;
    case CMenuItem::TYPE_NONE:
    case CMenuItem::TYPE_LAUNCHER:
    case CMenuItem::TYPE_CUSTOM:
        break;
    default:
        fuzzenv::Fail("an item of no known type");
    }
}

// The entries a plain streaming reading of the layout finds: the first menu
// element below the root, in it every item, separator and nested menu in
// order (a nested menu is an entry itself, then its own entries follow,
// marked as inside a submenu); any other element is skipped whole. Also the
// deepest nesting and whether a document type declares something. `ok` is
// false when the streaming reader finds the text not well formed.
struct Entry {
    char kind;  // 'i' item, 's' separator, 'm' submenu
    bool inSubMenu;
};

struct Reference {
    bool ok = false;
    std::vector<Entry> entries;
    int maxDepth = 0;
    bool declaringDocumentType = false;
};

// A document type that declares nothing: "<!DOCTYPE name>", blanks allowed
// before the '>'.
bool DeclaresSomething(const QXmlStreamReader& reader) {
    return !reader.entityDeclarations().isEmpty() || !reader.notationDeclarations().isEmpty() ||
           !reader.dtdPublicId().isEmpty() || !reader.dtdSystemId().isEmpty() ||
           reader.text().contains(QLatin1Char('['));
}

Reference ReadReference(const std::string& text) {
    Reference ref;
    std::vector<Entry>& entries = ref.entries;
    QXmlStreamReader reader(QByteArray::fromRawData(text.data(), static_cast<int>(text.size())));
    int depth = 0;           // open elements
    int menus = 0;           // open menu levels of the first menu
    bool menuDone = false;
    std::vector<int> menuDepths;
    int documentTypes = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD && (++documentTypes > 1 || DeclaresSomething(reader)))
            ref.declaringDocumentType = true;
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth > ref.maxDepth) ref.maxDepth = depth;
            const QString name = reader.qualifiedName().toString();
            if (menus == 0) {
                if (!menuDone && depth > 1 && name == "menu") {
                    menus = 1;
                    menuDepths.push_back(depth);
                }
                continue;
            }
            if (depth != menuDepths.back() + 1) continue;  // below an entry or a skipped element
            if (name == "menu") {
                entries.push_back({'m', false});
                menuDepths.push_back(depth);
                ++menus;
            } else if (name == "item") {
                entries.push_back({'i', menus > 1});
            } else if (name == "separator") {
                entries.push_back({'s', menus > 1});
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (menus > 0 && depth == menuDepths.back()) {
                menuDepths.pop_back();
                if (--menus == 0) menuDone = true;
            }
            --depth;
        }
    }
    ref.ok = !reader.hasError();
    return ref;
}

void CheckAgainstReference(const Reference& ref, const QList<CMenuItem>& items) {
    const std::vector<Entry>& entries = ref.entries;
    if (entries.size() != static_cast<size_t>(items.size())) fuzzenv::Fail("the items differ from a plain reading");
    for (size_t i = 0; i < entries.size(); ++i) {
        const CMenuItem& item = items[static_cast<int>(i)];
        const char kind = item.m_eType == CMenuItem::TYPE_SEPARATOR ? 's'
                          : item.m_eType == CMenuItem::TYPE_SUBMENU ? 'm'
                                                                    : 'i';
        if (kind != entries[i].kind || item.m_bInSubMenu != entries[i].inSubMenu)
            fuzzenv::Fail("an item differs from a plain reading");
    }
}

size_t StartTags(const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        if (next != '/' && next != '!' && next != '?') ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& root = fuzzenv::MakePrivateHome("fuzz-menu-layout");
    const std::string layouts = fuzzenv::SubFolder("layouts");
    g_layoutFile = layouts + "/Layout.xml";
    g_translationFile = layouts + "/LayoutTranslation.xml";
    const QString user = QString::fromStdString(fuzzenv::SubFolder("settings-user"));
    const QString system = QString::fromStdString(fuzzenv::SubFolder("settings-system"));
    for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(f, QSettings::UserScope, user);
        QSettings::setPath(f, QSettings::SystemScope, system);
    }
    const std::string languages = fuzzenv::SubFolder("Languages") + "/languages.xml";
    const char list[] = "<LanguagePacks><Language ID=\"040C\" Code=\"fr\"/><Language ID=\"0407\" Code=\"de\"/></LanguagePacks>";
    if (!fuzzenv::WriteFile(languages, list, sizeof list - 1)) fuzzenv::Fail("writing languages.xml");
    {
        QSettings machine(QSettings::NativeFormat, QSettings::SystemScope, "ORNEX Technologies", "");
        machine.setValue("Software/ORNEX Technologies/Language Setup/Path", QString::fromStdString(root));
        machine.sync();
        QSettings setup(QSettings::NativeFormat, QSettings::UserScope, "ORNEX Technologies", "Language Setup");
        setup.setValue("ORNEX Board/LanguageID", "040C");
        setup.sync();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    const char* nul = static_cast<const char*>(std::memchr(bytes, 0, size));
    const std::string layout(bytes, nul ? static_cast<size_t>(nul - bytes) : size);
    const bool translated = nul != nullptr;
    const std::string translation = translated ? std::string(nul + 1, bytes + size) : std::string();
    if (!fuzzenv::WriteFile(g_layoutFile, layout.data(), layout.size())) fuzzenv::Fail("writing the layout");
    if (translated && !fuzzenv::WriteFile(g_translationFile, translation.data(), translation.size()))
        fuzzenv::Fail("writing the translation");

    CMenuModel model(QString::fromStdString(g_layoutFile));
    if (translated) model.addTranslation(QString::fromStdString(g_translationFile), true);
    const bool built = model.build();
    if (built && layout.size() > CMenuModel::kMaxFileBytes) fuzzenv::Fail("a layout above the size cap was built");
    // The two parsers may differ on what is well formed: the streaming
    // reading is compared only where it read the whole text.
    const Reference ref = ReadReference(layout);
    if (built && ref.ok && ref.maxDepth > CMenuModel::kMaxDepth) fuzzenv::Fail("a layout too deep was built");
    if (built && ref.declaringDocumentType) fuzzenv::Fail("a layout whose document type declares something was built");
    const QList<CMenuItem> items = model.getMenuItems();
    if (!built) {
        if (!items.isEmpty()) fuzzenv::Fail("a refused layout gave items");
        return 0;
    }

    if (model.getIconStyle() < 0 || model.getIconStyle() > 3) fuzzenv::Fail("an icon style out of range");
    if (model.getSidebarStyle() < 0 || model.getSidebarStyle() > 4) fuzzenv::Fail("a sidebar style out of range");
    if (static_cast<size_t>(items.size()) > StartTags(layout)) fuzzenv::Fail("more items than start tags");
    for (const CMenuItem& item : items) CheckItem(item);
    if (!items.isEmpty() && items.first().m_bInSubMenu) fuzzenv::Fail("the first item is inside a submenu");
    if (ref.ok) CheckAgainstReference(ref, items);

    CMenuModel again(QString::fromStdString(g_layoutFile));
    if (translated) again.addTranslation(QString::fromStdString(g_translationFile), true);
    if (!again.build()) fuzzenv::Fail("the same layout built once only");
    const QList<CMenuItem> second = again.getMenuItems();
    if (second.size() != items.size() || again.getIconStyle() != model.getIconStyle() ||
        again.getSidebarStyle() != model.getSidebarStyle())
        fuzzenv::Fail("building the same layout again gave another model");
    for (int i = 0; i < items.size(); ++i)
        if (!SameItem(items[i], second[i])) fuzzenv::Fail("building the same layout again gave another item");
    return 0;
}
