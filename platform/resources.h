// Inside the platform: the executable's resources as the toolkit needs them: found
// by type and id, their texts with Qt's mnemonic mark, their frame flags as Qt's.
#pragma once

#include <QtCore/qnamespace.h>

#include "templates.h"

class QString;

// The executable's resource of that type and id, or null.
const void* ResourceFind(USHORT type, USHORT id);
// A menu or control text for Qt: "~" marks the mnemonic, a literal "&" stays one.
QString MnemonicText(const char* text);
// FCF_* frame flags on a window of `kind` (Qt::Window, Qt::Dialog): title bar, system
// menu with its close button, minimise and maximise buttons; the others have no hint.
Qt::WindowFlags FrameFlags(ULONG fcf, Qt::WindowType kind);
