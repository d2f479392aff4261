// Prints the stored settings entry, one field a line ("size=34", "interval=300" ...),
// then the view's entry as "view=1" when there is one, for the end-to-end scripts;
// prints nothing and exits 1 when there is no settings entry.
#include <cstdio>

#include "settings.h"
#include "view.h"

int main() {
    INITDATA d{};
    USHORT size = sizeof d;
    if (!WinQueryProfileData(0, PROFILE_APP, PROFILE_KEY, &d, &size)) return 1;
    std::printf("size=%u\nbackground=%d\nline_color=%d\nsmoothed=%u\nfs=%u\ncy=%d\ncx=%d\ny=%d\nx=%d\n"
                "behind=%u\nhwnd=%u\nslide=%u\ninterval=%u\n",
                unsigned(size), int(d.background), int(d.line_color), unsigned(d.smoothed), unsigned(d.wp.fs),
                int(d.wp.cy), int(d.wp.cx), int(d.wp.y), int(d.wp.x), unsigned(d.wp.hwndInsertBehind),
                unsigned(d.wp.hwnd), unsigned(d.slide), unsigned(d.interval));
    BYTE view[3] = {};
    USHORT view_size = sizeof view;
    if (WinQueryProfileData(0, PROFILE_APP, PROFILE_VIEW_KEY, view, &view_size) && view_size == 2)
        std::printf("view=%u\n", unsigned(view[0] | view[1] << 8));
}
