#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

class Fan {
private:
    double radius = 0.0;
    int speed = 0;
    bool isOn = false;

public:
    Fan() = default;

    // The on/off state comes first here, unlike the fields.
    Fan(bool newIsOn, double newRadius, int newSpeed)
        : radius(newRadius), speed(newSpeed), isOn(newIsOn) {}

    double getRadius() { return radius; }
    int getSpeed() { return speed; }
    bool getIsOn() { return isOn; }
    void setRadius(double newRadius) { radius = newRadius; }
    void setSpeed(int newSpeed) { speed = newSpeed; }
    void setIsOn(bool newIsOn) { isOn = newIsOn; }

    // The blanks are part of the report text.
    std::string getIsOnString() { return isOn ? " on " : " off "; }
};

namespace {

// Writes the two fans' report through out, whose characters go to the C stream file, and closes
// file once both lines are written. Returns 0, or 1 after a line on std::cerr. main passes
// std::cout and stdout, a test streams of its own.
int report(std::ostream& out, std::FILE* file) {
    Fan f1(true, 10.0, 3);
    Fan f2(false, 5.0, 2);

    // On a terminal the C stream under std::cout is line-buffered: fwrite
    // writes the line out itself and, when that fails, still reports the line
    // as taken, keeping the failure in the stream's error indicator alone.
    const auto written = [&out, file] { return out && std::ferror(file) == 0; };

    // std::endl flushes, so a reader on a pipe gets each line as soon as it is complete.
    // errno tells why a flush failed only if nothing set it before, hence the clearing.
    errno = 0;
    out << "Fan 1 with speed = " << f1.getSpeed() << " and radius = " << f1.getRadius()
        << " has on/off status = " << f1.getIsOn() << std::endl;
    if (written()) {
        errno = 0;
        out << "Fan 2 with speed = " << f2.getSpeed() << " and radius = " << f2.getRadius()
            << " has on/off status = " << f2.getIsOnString() << std::endl;
    }
    // A file system may report a failed write only when the file is closed: NFS does, for a full
    // disk or a quota.
    bool failed = !written();
    if (!failed) {
        errno = 0;
        failed = std::fclose(file) != 0;
        // Closed, whether or not fclose failed, file may not be used again: out would flush it
        // before each line on std::cerr, which is tied to std::cout, and at exit.
        out.rdbuf(nullptr);
    }
    if (failed) {
        const int err = errno;
        std::string line = "fan: write error";
        if (err != 0) {
            line += ": ";
            line += std::strerror(err);
        }
        line += '\n';
        // In one write, so that runs sharing a log cannot interleave their lines.
        std::cerr << line;
        return 1;
    }
    return 0;
}

}  // namespace

int main() {
    // std::wcout writes to stdout too, and would flush it at exit, after report has closed it.
    std::wcout.rdbuf(nullptr);
    return report(std::cout, stdout);
}
