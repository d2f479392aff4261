// The records of the resource templates: the menu, accelerator table, icon and dialog
// templates are data compiled into the executable. resources/ defines the table from
// these records; the platform's windows and dialogs look its entries up by id.
#pragma once

#include <cstddef>

#include "platform.h"


struct MENUITEM {
    USHORT id;
    const char* text;        // "~" marks the mnemonic, "\t" separates the key hint
    const MENUITEM* submenu; // null for a command
    USHORT count;            // items in submenu
};

struct MENUTEMPLATE {
    const MENUITEM* items;   // the menu bar
    USHORT count;
};

inline constexpr USHORT AF_CHAR = 0x0001;        // key is a typed character
inline constexpr USHORT AF_VIRTUALKEY = 0x0002;  // key is a VK_* code
inline constexpr USHORT AF_SHIFT = 0x0008;
inline constexpr USHORT AF_CONTROL = 0x0010;
inline constexpr USHORT AF_ALT = 0x0020;
inline constexpr USHORT VK_F3 = 0x22;

struct ACCEL {
    USHORT fs;   // AF_* flags
    USHORT key;  // character or VK_* code
    USHORT cmd;  // WM_COMMAND id
};

struct ACCELTABLE {
    const ACCEL* entries;
    USHORT count;
};

// Dialog items: window classes, styles, and a template whose first item is the frame.
inline constexpr USHORT WC_FRAME = 1;
inline constexpr USHORT WC_STATIC = 5;
inline constexpr USHORT WC_BUTTON = 3;
inline constexpr USHORT WC_ENTRYFIELD = 6;

inline constexpr ULONG WS_VISIBLE = 0x80000000;
inline constexpr ULONG WS_CLIPSIBLINGS = 0x10000000;
inline constexpr ULONG WS_SAVEBITS = 0x04000000;
inline constexpr ULONG WS_GROUP = 0x00010000;
inline constexpr ULONG WS_TABSTOP = 0x00020000;
inline constexpr ULONG FS_DLGBORDER = 0x00000080;
inline constexpr ULONG FS_NOBYTEALIGN = 0x00000004;
inline constexpr ULONG SS_TEXT = 0x0001;
inline constexpr ULONG ES_LEFT = 0x0000;
inline constexpr ULONG ES_AUTOSCROLL = 0x0004;
inline constexpr ULONG ES_MARGIN = 0x0008;
inline constexpr ULONG BS_PUSHBUTTON = 0x0000;
inline constexpr ULONG BS_DEFAULT = 0x0400;

struct DLGITEM {
    USHORT wclass;      // WC_*
    SHORT id;           // -1 for an item nobody addresses
    const char* text;
    SHORT x, y;         // dialog units from the parent's bottom-left
    SHORT cx, cy;       // dialog units
    ULONG style;        // WS_* | class styles
    ULONG frame_flags;  // FCF_* for the frame item, else 0
};

struct DLGTEMPLATE {
    const DLGITEM* items;  // items[0] is the dialog frame, the rest its children in tab order
    USHORT count;
};

inline constexpr USHORT RT_MENU = 1;
inline constexpr USHORT RT_ACCELTABLE = 2;
inline constexpr USHORT RT_ICON = 3;
inline constexpr USHORT RT_DIALOG = 4;

struct RESOURCE {
    USHORT type;       // RT_*
    USHORT id;
    const void* data;  // MENUTEMPLATE, ACCELTABLE, DLGTEMPLATE, or for an icon the
                       // folder of the PNG sizes in the compiled-in resource tree
};

// Defined by resources/: the executable's resources.
extern const RESOURCE resource_table[];
extern const std::size_t resource_count;
