// The other user of the runtime folder tests: swaps two paths (folders, links) with
// one atomic rename as fast as it can, until it is killed. Exits 1 at once when the
// first swap fails.
// Usage: folder_swap A B
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: folder_swap A B\n", stderr);
        return 2;
    }
    if (renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
        perror("folder_swap");
        return 1;
    }
    for (;;) renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE);
}
