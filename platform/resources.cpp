// Resources: a linear look-up in the table resources/ defines, and the translation
// of template texts and frame flags into Qt's. Not honoured: HMODULE (always the
// executable); FCF_SIZEBORDER and FCF_TASKLIST, which every Qt top-level window has.
#include "resources.h"

#include <QString>

const void* ResourceFind(USHORT type, USHORT id) {
    for (std::size_t k = 0; k < resource_count; ++k)
        if (resource_table[k].type == type && resource_table[k].id == id) return resource_table[k].data;
    return nullptr;
}

QString MnemonicText(const char* text) {
    QString s = QString::fromLatin1(text ? text : "");
    s.replace(QLatin1Char('&'), QLatin1String("&&"));
    s.replace(QLatin1Char('~'), QLatin1Char('&'));
    return s;
}

Qt::WindowFlags FrameFlags(ULONG fcf, Qt::WindowType kind) {
    Qt::WindowFlags flags = kind | Qt::CustomizeWindowHint;
    if (fcf & FCF_TITLEBAR) flags |= Qt::WindowTitleHint;
    if (fcf & FCF_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (fcf & FCF_MINBUTTON) flags |= Qt::WindowMinimizeButtonHint;
    if (fcf & FCF_MAXBUTTON) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}
