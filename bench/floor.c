/* The least a process can do for fan's output: a write of each line, nothing else, and status 1
 * where one fails. lines.h, which bench/startup.sh makes from tests/expected.txt, gives each. */
#include <unistd.h>

int main(void) {
    return
#include "lines.h"
        0;
}
