/* The least a process can do for fan's output: the same two writes, nothing else. */
#include <unistd.h>

static const char line1[] = "Fan 1 with speed = 3 and radius = 10 has on/off status = 1\n";
static const char line2[] = "Fan 2 with speed = 2 and radius = 5 has on/off status =  off \n";

int main(void) {
    if (write(1, line1, sizeof line1 - 1) < 0 || write(1, line2, sizeof line2 - 1) < 0) {
        return 1;
    }
    return 0;
}
