// The use of a closed stream that the stream guard must stop, as fan once made it: a line through
// std::cout, stdout closed, and the C++ runtime's flush of std::cout at exit. It runs only under
// the guard, which stops it before that flush reaches the C library; C leaves what follows
// undefined.
#include <cstdio>
#include <iostream>

int main() {
    std::cout << "closing stdout" << std::endl;
    std::fclose(stdout);
}
