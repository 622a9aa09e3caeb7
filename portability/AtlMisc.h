// Small MFC/ATL functions: trace, module state, address checks, the string
// resources of the framework's error texts and a message box over Qt.
#pragma once

#include <cstddef>

#include "WinBase.h"

// Button sets (the low four bits of a message-box type).
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
// Kinds of box.
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
// Default button.
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u

// Answers.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// String resources of the framework's error texts.
#define AFX_IDP_OPERATION_NOT_SUPPORTED 61473
#define AFX_IDP_RESOURCE_NOT_FOUND 61474
#define AFX_IDP_OUT_OF_MEMORY 61475
#define AFX_IDP_USER_CANNOT_PERFORM 61476
#define AFX_IDP_INVALID_ARGUMENT 61477

inline void ATLTRACE(const char*, ...) {}
inline void ATLTRACE(const wchar_t*, ...) {}

void* AfxGetStaticModuleState();
// True when the pointer is not null.
bool AfxIsValidAddress(const void* pointer, size_t size, bool writable = true);
bool AtlIsValidAddress(const void* pointer, size_t size, bool writable = true);

// Copies the text for id, at most size - 1 characters, and a terminator;
// returns the number of characters copied (0 and nothing written for a size
// of 0).
int AfxLoadString(unsigned int id, wchar_t* buffer, unsigned int size = 256);

// A modal box without parent, titled "Jotpad", with the buttons, default
// button and kind that `type` selects. Returns the answer (IDOK ... IDNO),
// or 0 when type selects no kind of box (nothing is shown).
int AfxMessageBox(const wchar_t* text, unsigned int type = MB_OK, unsigned int helpId = 0);
int AfxMessageBox(unsigned int id, unsigned int type = MB_OK, unsigned int helpId = (unsigned int)-1);
