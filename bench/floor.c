/* The least a process can do for fan's output: a write of each line, nothing else. lines.h, which
 * bench/startup.sh makes from tests/expected.txt, gives each line and its size. */
#include <stddef.h>
#include <unistd.h>

static const struct {
    const char* text;
    size_t size;
} lines[] = {
#include "lines.h"
};

int main(void) {
    for (size_t i = 0; i < sizeof lines / sizeof lines[0]; i++) {
        if (write(1, lines[i].text, lines[i].size) < 0) {
            return 1;
        }
    }
    return 0;
}
