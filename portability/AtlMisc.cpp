/*
 * Stands in for a few MFC and ATL helpers on top of Qt: fixed English message texts, pointer
 * checks, and message boxes that take Windows flags and give back Windows answers. A resource id
 * is first turned into text, then follows the same path as a caller's own text, where the flags
 * choose the buttons, the default button and the icon. The functions share no state.
 */
#include "AtlMisc.h"

#include <QMessageBox>
#include <QString>

#include <cwchar>
#include <vector>

void* AfxGetStaticModuleState() { return nullptr; }

// Only null is rejected; the size and the flag have no influence on the result.
bool AfxIsValidAddress(const void* pointer, size_t, bool) { return pointer != nullptr; }

bool AtlIsValidAddress(const void* pointer, size_t, bool) { return pointer != nullptr; }

namespace {

const wchar_t* ResourceText(unsigned int id) {
    switch (id) {
        case AFX_IDP_OPERATION_NOT_SUPPORTED:
            return L"Operation not supported";
        case AFX_IDP_RESOURCE_NOT_FOUND:
            return L"Resource not found";
        case AFX_IDP_OUT_OF_MEMORY:
            return L"Out of memory";
        case AFX_IDP_USER_CANNOT_PERFORM:
            return L"User cannot perform operation";
        case AFX_IDP_INVALID_ARGUMENT:
            return L"Invalid argument";
        default:
            return L"Unknown error";
    }
}

// The two lists run in parallel: answers[i] is the Windows result for buttons[i], so both must
// keep the same length and order.
struct ButtonSet {
    std::vector<QMessageBox::StandardButton> buttons;  // in Windows order
    std::vector<int> answers;
};

ButtonSet ButtonsFor(unsigned int type) {
    // The low four bits select the button set; masking drops the icon and default-button bits, so
    // 0x24 gives 4, MB_YESNO.
    switch (type & 0x0Fu) {
        case MB_OKCANCEL:
            return {{QMessageBox::Ok, QMessageBox::Cancel}, {IDOK, IDCANCEL}};
        case MB_ABORTRETRYIGNORE:
            return {{QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}, {IDABORT, IDRETRY, IDIGNORE}};
        case MB_YESNOCANCEL:
            return {{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, {IDYES, IDNO, IDCANCEL}};
        case MB_YESNO:
            return {{QMessageBox::Yes, QMessageBox::No}, {IDYES, IDNO}};
        case MB_RETRYCANCEL:
            return {{QMessageBox::Retry, QMessageBox::Cancel}, {IDRETRY, IDCANCEL}};
        default:  // MB_OK, and the sets this platform does not offer
            return {{QMessageBox::Ok}, {IDOK}};
    }
}

}  // namespace

int AfxLoadString(unsigned int id, wchar_t* buffer, unsigned int size) {
    if (!buffer || size == 0) return 0;
    const wchar_t* text = ResourceText(id);
    size_t count = wcslen(text);
    // Longer text is cut to leave room for the terminator: with size 5, "Out of memory" becomes
    // "Out " and 4 is returned. The zero check above keeps size - 1 from wrapping.
    if (count > size - 1) count = size - 1;
    wmemcpy(buffer, text, count);
    buffer[count] = L'\0';
    return static_cast<int>(count);
}

int AfxMessageBox(const wchar_t* text, unsigned int type, unsigned int) {
    const ButtonSet set = ButtonsFor(type);
    QMessageBox::StandardButtons buttons;
    for (QMessageBox::StandardButton b : set.buttons) buttons |= b;
    size_t defaultIndex = 0;
    if (type & MB_DEFBUTTON2)
        defaultIndex = 1;
    else if (type & MB_DEFBUTTON3)
        defaultIndex = 2;
    // A default beyond the set falls back to the first button, as when MB_DEFBUTTON3 comes with
    // the two buttons of MB_OKCANCEL.
    if (defaultIndex >= set.buttons.size()) defaultIndex = 0;
    const QMessageBox::StandardButton defaultButton = set.buttons[defaultIndex];

    const QString title = QStringLiteral("Jotpad");
    const QString message = QString::fromWCharArray(text ? text : L"");
    QMessageBox::StandardButton pressed;
    // MB_ICONEXCLAMATION (0x30) contains the bits of MB_ICONHAND (0x10) and MB_ICONQUESTION
    // (0x20), so it is compared whole and before them.
    if ((type & MB_ICONEXCLAMATION) == MB_ICONEXCLAMATION)
        pressed = QMessageBox::warning(nullptr, title, message, buttons, defaultButton);
    else if (type & MB_ICONASTERISK)
        pressed = QMessageBox::information(nullptr, title, message, buttons, defaultButton);
    else if (type & MB_ICONQUESTION)
        pressed = QMessageBox::question(nullptr, title, message, buttons, defaultButton);
    else if (type & MB_ICONHAND)
        pressed = QMessageBox::critical(nullptr, title, message, buttons, defaultButton);
    else
        return 0;
    for (size_t i = 0; i < set.buttons.size(); ++i) {
        if (set.buttons[i] == pressed) return set.answers[i];
    }
    return 0;
}

int AfxMessageBox(unsigned int id, unsigned int type, unsigned int helpId) {
    wchar_t text[255];
    AfxLoadString(id, text, 255);
    return AfxMessageBox(text, type, helpId);
}
