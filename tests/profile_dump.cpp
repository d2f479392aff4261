// Prints the stored settings entry, one field a line ("size=34", "interval=300" ...),
// for the end-to-end scripts; prints nothing and exits 1 when there is no entry.
#include <cstdio>

#include "settings.h"

int main() {
    INITDATA d{};
    USHORT size = sizeof d;
    if (!WinQueryProfileData(0, PROFILE_APP, PROFILE_KEY, &d, &size)) return 1;
    std::printf("size=%u\nbackground=%d\nline_color=%d\nsmoothed=%u\nfs=%u\ncy=%d\ncx=%d\ny=%d\nx=%d\n"
                "behind=%u\nhwnd=%u\nslide=%u\ninterval=%u\n",
                unsigned(size), int(d.background), int(d.line_color), unsigned(d.smoothed), unsigned(d.wp.fs),
                int(d.wp.cy), int(d.wp.cx), int(d.wp.y), int(d.wp.x), unsigned(d.wp.hwndInsertBehind),
                unsigned(d.wp.hwnd), unsigned(d.slide), unsigned(d.interval));
}
